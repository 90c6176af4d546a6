#include "decode/decoder.h"

#include <algorithm>
#include <limits>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
}

#include "decode/libav_input.h"
#include "decode/mp3_stream.h"
#include "decode/pcm16_converter.h"
#include "libav/handles.h"
#include "mpeg/mpeg_audio.h"
#include "mpeg/stream_layout.h"
#include "oma/oma_reader.h"
#include "platform/platform_file.h"

namespace sorvane::decode {

namespace {

// The channel positions of a layout as WAVE_FORMAT_EXTENSIBLE's mask; the
// first 18 speaker bits of both mean the same speakers.
std::uint32_t waveChannelMask(const AVChannelLayout& layout)
{
    if (layout.order != AV_CHANNEL_ORDER_NATIVE)
        return 0;
    return static_cast<std::uint32_t>(layout.u.mask & 0x3FFFF);
}

Status statusOf(LibavInput::Opened opened)
{
    switch (opened) {
    case LibavInput::Opened::Ok: return Status::Ok;
    case LibavInput::Opened::ReadFailed: return Status::ReadFailed;
    case LibavInput::Opened::Refused: break;
    }
    return Status::Undecodable;
}

}  // namespace

struct OmaDecoder::State {
    State(platform::InputFile& input, std::uint64_t headerOffset) : container(input, headerOffset), base(headerOffset) {}

    LibavInput container;
    std::uint64_t base;  // where the EA3 header starts in the file
    libav::CodecPtr codec;
    // Codecs with fixed-size frames: a frame cut short is a truncated file.
    bool fixedFrames = true;
    // For MP3: where its frames lie, and whether its end was cut.
    mpeg::StreamLayout mp3;
    Status status = Status::Undecodable;

    Status failure() const { return container.readFailed() ? Status::ReadFailed : Status::Undecodable; }
    Status open(mpeg::FrameSink* frames);
    Status openCodec();
};

OmaDecoder::OmaDecoder(platform::InputFile& input, std::uint64_t headerOffset, Open open, mpeg::FrameSink* frames)
    : state_(std::make_unique<State>(input, headerOffset))
{
    libav::silenceLog();
    state_->status = state_->open(frames);
    if (state_->status == Status::Ok && open == Open::Now)
        state_->status = state_->openCodec();
}

OmaDecoder::~OmaDecoder() = default;

Status OmaDecoder::status() const { return state_->status; }

const mpeg::StreamLayout& OmaDecoder::mp3Layout() const { return state_->mp3; }

Status OmaDecoder::State::open(mpeg::FrameSink* frames)
{
    if (Status opened = statusOf(container.open("oma", base)); opened != Status::Ok)
        return opened;
    if (container.stream().codecpar->codec_id == AV_CODEC_ID_MP3) {
        // The frames are found once, as the copy and the checks find them:
        // the reader then sees them alone, no tag or stray byte after them.
        mp3 = mpeg::scanStream(container.file(), base + oma::kHeaderSize, container.file().size(), frames);
        switch (mp3.problem) {
        case mpeg::StreamLayout::Problem::None: break;
        case mpeg::StreamLayout::Problem::ReadFailed: return Status::ReadFailed;
        case mpeg::StreamLayout::Problem::NoWholeFrame: return mp3.endCutShort ? Status::CutShort : Status::NoSound;
        case mpeg::StreamLayout::Problem::NotMpegAudio: return Status::Undecodable;
        case mpeg::StreamLayout::Problem::TooDamaged: return Status::Undecodable;
        case mpeg::StreamLayout::Problem::Stopped: return Status::Stopped;
        }
        if (mp3.soundFrames == 0)
            return Status::NoSound;
    }
    return Status::Ok;
}

Status OmaDecoder::State::openCodec()
{
    if (container.stream().codecpar->codec_id == AV_CODEC_ID_MP3)
        if (Status opened = statusOf(openAsMp3File(container, base, mp3)); opened != Status::Ok)
            return opened;

    const AVCodecParameters* parameters = container.stream().codecpar;
    fixedFrames = parameters->codec_id != AV_CODEC_ID_MP3;
    const AVCodec* decoder = decoderFor(parameters->codec_id);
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
    if (s.status == Status::Ok && !s.codec)
        s.status = s.openCodec();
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
                // The stream's length as the container gives it, or as its bit rate says; never
                // more than its bytes can hold, whatever a damaged header claims.
                const AVStream& stream = s.container.stream();
                const std::int64_t bitRate = stream.codecpar->bit_rate;
                const std::int64_t expected =
                    stream.duration > 0   ? av_rescale_q(stream.duration, stream.time_base, AVRational{1, frame->sample_rate})
                    : bitRate > 0 ? av_rescale(static_cast<std::int64_t>(s.container.size()) * 8, frame->sample_rate, bitRate)
                                  : 0;
                const std::uint64_t most = s.container.size() * mpeg::kMostSamplesPerByte;
                if (!sink.start(format, std::min(static_cast<std::uint64_t>(std::max<std::int64_t>(expected, 0)), most)))
                    return Status::Stopped;
                started = true;
            }
            av_frame_unref(frame.get());
            if (!samples.empty() && !sink.write(samples.data(), samples.size()))
                return Status::Stopped;
        }
    };

    const std::uint64_t total = s.container.size();
    bool soundSeen = false;
    // A frame of fixed size cut short: fine at the stream's end (whole frames
    // before it convert, with a word about the end), damage anywhere else.
    bool incompleteFrame = false;
    for (;;) {
        const int read = av_read_frame(s.container.format(), packet.get());
        if (read == AVERROR_EOF)
            break;
        if (read < 0)
            return s.failure();
        if (!s.fixedFrames) {
            if (!trimmedToSound(*packet, soundSeen)) {
                av_packet_unref(packet.get());
                continue;
            }
        } else if (incompleteFrame) {
            av_packet_unref(packet.get());
            return Status::CutShort;
        } else if (packet->flags & AV_PKT_FLAG_CORRUPT) {
            av_packet_unref(packet.get());
            if (s.container.readFailed())
                return Status::ReadFailed;
            incompleteFrame = true;
            continue;
        }
        soundSeen = true;
        const int sent = avcodec_send_packet(s.codec.get(), packet.get());
        av_packet_unref(packet.get());
        if (sent < 0)
            return Status::Undecodable;
        if (Status drained = drain(); drained != Status::Ok)
            return drained;
        if (progress)
            progress(std::min(s.container.position(), total), total);
    }
    if (s.container.readFailed())
        return Status::ReadFailed;
    // The decoder may hold the last frames back until it is told the stream ended.
    if (avcodec_send_packet(s.codec.get(), nullptr) < 0)
        return Status::Undecodable;
    if (Status drained = drain(); drained != Status::Ok)
        return drained;
    if (incompleteFrame || (!s.fixedFrames && s.mp3.endCutShort))
        return started ? Status::EndIncomplete : Status::CutShort;
    if (!soundSeen)
        return Status::NoSound;
    // A stream with no sound in it at all is not what its header promised.
    return started ? Status::Ok : Status::Undecodable;
}

}  // namespace sorvane::decode
