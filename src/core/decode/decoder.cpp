#include "decode/decoder.h"

#include <algorithm>
#include <limits>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
}

#include "decode/pcm16_converter.h"
#include "libav/handles.h"
#include "oma/oma_reader.h"
#include "platform/platform_file.h"

namespace sorvane::decode {

namespace {

constexpr int kIoBufferSize = 64 * 1024;

// libavformat reads the input through the program's own file layer, from the
// EA3 header on: it sees one file format, with no tag in front, and the same
// file the checks were made on.
struct InputBridge {
    platform::InputFile* input;
    std::uint64_t base;  // where the EA3 header starts in the file
    std::uint64_t position = 0;
    bool failed = false;

    std::uint64_t size() const { return input->size() - base; }

    static int read(void* opaque, std::uint8_t* buffer, int size)
    {
        auto& self = *static_cast<InputBridge*>(opaque);
        auto n = self.input->readAt(buffer, static_cast<std::size_t>(size), self.base + self.position);
        if (!n) {
            self.failed = true;
            return AVERROR(EIO);
        }
        if (*n == 0)
            return AVERROR_EOF;
        self.position += *n;
        return static_cast<int>(*n);
    }

    static std::int64_t seek(void* opaque, std::int64_t offset, int whence)
    {
        auto& self = *static_cast<InputBridge*>(opaque);
        const auto size = static_cast<std::int64_t>(self.size());
        std::int64_t target;
        switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE: return size;
        case SEEK_SET: target = offset; break;
        case SEEK_CUR: target = static_cast<std::int64_t>(self.position) + offset; break;
        case SEEK_END: target = size + offset; break;
        default: return AVERROR(EINVAL);
        }
        if (target < 0)
            return AVERROR(EINVAL);
        self.position = static_cast<std::uint64_t>(target);
        return target;
    }
};

struct AvioDeleter {
    void operator()(AVIOContext* io) const
    {
        if (io)
            av_freep(&io->buffer);
        avio_context_free(&io);
    }
};
struct FormatDeleter {
    void operator()(AVFormatContext* format) const { avformat_close_input(&format); }
};

// The channel positions of a layout as WAVE_FORMAT_EXTENSIBLE's mask; the
// first 18 speaker bits of both mean the same speakers.
std::uint32_t waveChannelMask(const AVChannelLayout& layout)
{
    if (layout.order != AV_CHANNEL_ORDER_NATIVE)
        return 0;
    return static_cast<std::uint32_t>(layout.u.mask & 0x3FFFF);
}

// Whether the bytes begin with an MPEG audio frame header: the sync bits and
// no reserved value (free format, bit rate index 0, is a header too).
bool isMpegAudioHeader(const std::uint8_t* p, std::size_t size)
{
    if (size < 4 || p[0] != 0xFF || (p[1] & 0xE0) != 0xE0)
        return false;
    const int version = (p[1] >> 3) & 3;
    const int layerBits = (p[1] >> 1) & 3;
    return version != 1 && layerBits != 0 && (p[2] >> 4) != 15 && ((p[2] >> 2) & 3) != 3;
}

// Whether 1 to 3 bytes could be the start of such a header: a file cut there.
bool isMpegAudioHeaderStart(const std::uint8_t* p, std::size_t size)
{
    return size > 0 && size < 4 && p[0] == 0xFF && (size < 2 || (p[1] & 0xE0) == 0xE0);
}

// The length an MPEG audio frame declares in its four-byte header, or 0 when
// the bytes are no such header or leave it open (free format). The MP3
// decoder conceals a frame cut short; the program would rather say the file
// is cut.
std::size_t mpegAudioFrameLength(const std::uint8_t* p, std::size_t size)
{
    if (!isMpegAudioHeader(p, size))
        return 0;
    const int version = (p[1] >> 3) & 3;  // 0: MPEG 2.5, 2: MPEG 2, 3: MPEG 1
    const int layer = 4 - ((p[1] >> 1) & 3);
    const int bitrateIndex = p[2] >> 4;
    const int rateIndex = (p[2] >> 2) & 3;
    const int padding = (p[2] >> 1) & 1;
    if (bitrateIndex == 0)
        return 0;
    static constexpr int kKbps[2][3][15] = {
        {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
        {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
    static constexpr int kMpeg1Rates[3] = {44100, 48000, 32000};
    const int lowRate = version == 3 ? 0 : 1;  // MPEG 2 and 2.5: half the rates, fewer samples
    const int sampleRate = kMpeg1Rates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    const int bitsPerSecond = kKbps[lowRate][layer - 1][bitrateIndex] * 1000;
    switch (layer) {
    case 1: return static_cast<std::size_t>((12 * bitsPerSecond / sampleRate + padding) * 4);
    case 2: return static_cast<std::size_t>(144 * bitsPerSecond / sampleRate + padding);
    default: return static_cast<std::size_t>(144 * bitsPerSecond / (sampleRate << lowRate) + padding);
    }
}

// Where in a packet its MPEG audio frame begins: at 0 for a frame alone;
// after the bytes of a tag that the parser put in front of it (the frame
// then ends exactly where the packet does); `size` when there is none.
std::size_t mpegAudioFrameStart(const std::uint8_t* p, std::size_t size)
{
    if (isMpegAudioHeader(p, size))
        return 0;
    for (std::size_t at = 1; at + 4 <= size; ++at)
        if (isMpegAudioHeader(p + at, size - at) && mpegAudioFrameLength(p + at, size - at) == size - at)
            return at;
    return size;
}

}  // namespace

struct OmaDecoder::State {
    InputBridge bridge;
    std::unique_ptr<AVIOContext, AvioDeleter> io;
    std::unique_ptr<AVFormatContext, FormatDeleter> format;
    libav::CodecPtr codec;
    // Codecs with fixed-size frames: a frame cut short is a truncated file.
    bool fixedFrames = true;
    Status status = Status::Undecodable;

    Status failure() const { return bridge.failed ? Status::ReadFailed : Status::Undecodable; }
    Status openContainer(const char* name);
    Status open();
};

OmaDecoder::OmaDecoder(platform::InputFile& input, std::uint64_t headerOffset)
    : state_(std::make_unique<State>())
{
    libav::silenceLog();
    state_->bridge.input = &input;
    state_->bridge.base = headerOffset;
    state_->status = state_->open();
}

OmaDecoder::~OmaDecoder() = default;

Status OmaDecoder::status() const { return state_->status; }

Status OmaDecoder::State::openContainer(const char* name)
{
    format.reset();
    io.reset();
    bridge.position = 0;
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferSize));
    if (!buffer)
        return Status::Undecodable;
    io.reset(avio_alloc_context(buffer, kIoBufferSize, 0, &bridge, &InputBridge::read, nullptr,
                                &InputBridge::seek));
    if (!io) {
        av_free(buffer);
        return Status::Undecodable;
    }
    AVFormatContext* opened = avformat_alloc_context();
    if (!opened)
        return Status::Undecodable;
    opened->pb = io.get();
    // On failure avformat_open_input frees the context itself.
    if (avformat_open_input(&opened, nullptr, av_find_input_format(name), nullptr) < 0)
        return failure();
    format.reset(opened);
    return format->nb_streams == 1 ? Status::Ok : Status::Undecodable;
}

Status OmaDecoder::State::open()
{
    if (Status opened = openContainer("oma"); opened != Status::Ok)
        return opened;
    if (format->streams[0]->codecpar->codec_id == AV_CODEC_ID_MP3) {
        // The payload is an MP3 file's stream as it was: read as MP3 files
        // are, its Info frame is no sound, and the encoder's delay and
        // padding that its LAME extension records are trimmed away.
        // A stream the MP3 reader cannot open (one whose first frame is cut
        // short, say) is read as before, and judged when it is decoded.
        bridge.base += oma::kHeaderSize;
        const Status opened = openContainer("mp3");
        if (opened == Status::ReadFailed)
            return opened;
        if (opened != Status::Ok || format->streams[0]->codecpar->codec_id != AV_CODEC_ID_MP3) {
            bridge.base -= oma::kHeaderSize;
            if (Status reopened = openContainer("oma"); reopened != Status::Ok)
                return reopened;
        }
    }

    const AVCodecParameters* parameters = format->streams[0]->codecpar;
    fixedFrames = parameters->codec_id != AV_CODEC_ID_MP3;
    // MP3 by libavcodec's fixed-point decoder: its integer arithmetic gives the
    // same samples on every system and in the browser, where the floating-point
    // one's rounding follows each processor's assembly.
    const AVCodec* decoder = parameters->codec_id == AV_CODEC_ID_MP3 ? avcodec_find_decoder_by_name("mp3")
                                                                     : avcodec_find_decoder(parameters->codec_id);
    if (!decoder)
        return Status::Undecodable;
    codec.reset(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), parameters) < 0 ||
        avcodec_open2(codec.get(), decoder, nullptr) < 0)
        return Status::Undecodable;
    return Status::Ok;
}

Status OmaDecoder::decode(PcmSink& sink, const Progress& progress)
{
    State& s = *state_;
    if (s.status != Status::Ok)
        return s.status;

    libav::PacketPtr packet(av_packet_alloc());
    libav::FramePtr frame(av_frame_alloc());
    if (!packet || !frame)
        return Status::Undecodable;
    Pcm16Converter converter;
    std::vector<std::uint8_t> samples;
    bool started = false;

    // Takes every frame the decoder has ready.
    auto drain = [&]() -> Status {
        for (;;) {
            const int got = avcodec_receive_frame(s.codec.get(), frame.get());
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                return Status::Ok;
            if (got < 0 || !converter.convert(*frame, samples))
                return Status::Undecodable;
            if (!started) {
                const int channels = frame->ch_layout.nb_channels;
                if (channels > std::numeric_limits<std::uint16_t>::max() || frame->sample_rate <= 0)
                    return Status::Undecodable;
                const wav::Format format{static_cast<std::uint16_t>(channels),
                                         static_cast<std::uint32_t>(frame->sample_rate),
                                         waveChannelMask(frame->ch_layout)};
                // The stream's length as the container gives it, or as its bit rate says.
                const AVStream& stream = *s.format->streams[0];
                const std::int64_t bitRate = stream.codecpar->bit_rate;
                const std::int64_t expected =
                    stream.duration > 0   ? av_rescale_q(stream.duration, stream.time_base, AVRational{1, frame->sample_rate})
                    : bitRate > 0 ? av_rescale(static_cast<std::int64_t>(s.bridge.size()) * 8, frame->sample_rate, bitRate)
                                  : 0;
                if (!sink.start(format, static_cast<std::uint64_t>(std::max<std::int64_t>(expected, 0))))
                    return Status::Stopped;
                started = true;
            }
            av_frame_unref(frame.get());
            if (!samples.empty() && !sink.write(samples.data(), samples.size()))
                return Status::Stopped;
        }
    };

    const std::uint64_t total = s.bridge.size();
    // The last bytes read were a frame cut short, or the start of an MPEG
    // audio frame header: fine at the stream's end (whole frames before it
    // convert, with a word about the end), damage anywhere else.
    bool incompleteFrame = false;
    for (;;) {
        const int read = av_read_frame(s.format.get(), packet.get());
        if (read == AVERROR_EOF)
            break;
        if (read < 0)
            return s.failure();
        if (!s.fixedFrames) {
            // Other writers' bytes between MP3 frames (padding, an ID3 or APE
            // tag at either end) come as packets of their own: no sound in
            // them, and nothing wrong with the sound around them.
            const auto size = static_cast<std::size_t>(packet->size);
            const bool headerStart = isMpegAudioHeaderStart(packet->data, size);
            const std::size_t frameAt = mpegAudioFrameStart(packet->data, size);
            if (frameAt == size) {
                av_packet_unref(packet.get());
                incompleteFrame = headerStart;
                continue;
            }
            // A tag in front of the first frame comes in one packet with it.
            packet->data += frameAt;
            packet->size -= static_cast<int>(frameAt);
        }
        if (incompleteFrame) {
            // Sound after a frame cut short: the stream is damaged inside.
            av_packet_unref(packet.get());
            return Status::CutShort;
        }
        const bool cut = s.fixedFrames ? (packet->flags & AV_PKT_FLAG_CORRUPT) != 0
                                       : static_cast<std::size_t>(packet->size) <
                                             mpegAudioFrameLength(packet->data, static_cast<std::size_t>(packet->size));
        if (cut) {
            av_packet_unref(packet.get());
            if (s.bridge.failed)
                return Status::ReadFailed;
            incompleteFrame = true;
            continue;
        }
        const int sent = avcodec_send_packet(s.codec.get(), packet.get());
        av_packet_unref(packet.get());
        if (sent < 0)
            return Status::Undecodable;
        if (Status drained = drain(); drained != Status::Ok)
            return drained;
        if (progress)
            progress(std::min(s.bridge.position, total), total);
    }
    if (s.bridge.failed)
        return Status::ReadFailed;
    // The decoder may hold the last frames back until it is told the stream ended.
    if (avcodec_send_packet(s.codec.get(), nullptr) < 0)
        return Status::Undecodable;
    if (Status drained = drain(); drained != Status::Ok)
        return drained;
    if (incompleteFrame)
        return started ? Status::EndIncomplete : Status::CutShort;
    // A stream with no sound in it at all is not what its header promised.
    return started ? Status::Ok : Status::Undecodable;
}

}  // namespace sorvane::decode
