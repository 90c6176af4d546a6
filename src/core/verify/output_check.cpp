#include "verify/output_check.h"

#include <algorithm>
#include <memory>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
#include <libavutil/samplefmt.h>
}

#include "decode/mp3_stream.h"
#include "decode/pcm16_converter.h"
#include "libav/handles.h"

namespace sorvane::verify {

namespace {

// The written file as libavformat reads it: through the output file's own reads.
class FileReader {
public:
    explicit FileReader(output::OutputFile& file) : file_(file) {}

    static int read(void* opaque, std::uint8_t* buffer, int size)
    {
        auto& self = *static_cast<FileReader*>(opaque);
        const std::uint64_t end = self.file_.size();
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(size),
                                                                             end - std::min(end, self.position_)));
        if (wanted == 0)
            return AVERROR_EOF;
        if (!self.file_.readAt(self.position_, buffer, wanted)) {
            self.failed_ = true;
            return AVERROR(EIO);
        }
        self.position_ += wanted;
        return static_cast<int>(wanted);
    }

    static std::int64_t seek(void* opaque, std::int64_t offset, int whence)
    {
        auto& self = *static_cast<FileReader*>(opaque);
        return libav::seekWithin(self.position_, self.file_.size(), offset, whence);
    }

    bool failed() const { return failed_; }

private:
    output::OutputFile& file_;
    std::uint64_t position_ = 0;
    bool failed_ = false;
};

struct IoDeleter {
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

const char* demuxerOf(OutputFormat format)
{
    switch (format) {
    case OutputFormat::Wav: return "wav";
    case OutputFormat::Flac: return "flac";
    case OutputFormat::Alac:
    case OutputFormat::Aac: return "mov";
    case OutputFormat::Mp3: return "mp3";
    case OutputFormat::Opus: return "ogg";
    }
    return "wav";
}

// Whether the disk gives back, block by block, the bytes written.
Verdict compareBytes(output::OutputFile& file, const Expected& expected)
{
    std::vector<output::Digest> written;
    if (!file.writtenDigests(written))
        return Verdict::ReadFailed;
    if (!file.flushAndForget())
        return Verdict::FlushFailed;
    std::vector<std::uint8_t> block(output::OutputFile::kDigestBlock);
    output::Digester digester;
    for (std::size_t index = 0; index < written.size(); ++index) {
        if (expected.cancelled())
            return Verdict::Cancelled;
        const std::uint64_t at = std::uint64_t{index} * block.size();
        const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), file.size() - at));
        if (!file.readFromDisk(at, block.data(), size))
            return Verdict::ReadFailed;
        if (!file.asAppended(index, block.data(), size))
            return Verdict::BytesDiffer;
        digester.add(block.data(), size);
        if (digester.take() != written[index])
            return Verdict::BytesDiffer;
    }
    return Verdict::Good;
}

// Adds a decoded frame's samples to `digester` as 16-bit little-endian
// interleaved ones, as the source's were digested: the lossless decoders'
// own 16-bit samples as they are, or interleaved, without a resampler.
bool digestSamples(const AVFrame& frame, decode::Pcm16Converter& converter, std::vector<std::uint8_t>& samples,
                   output::Digester& digester)
{
    const auto channels = static_cast<std::size_t>(frame.ch_layout.nb_channels);
    const auto count = static_cast<std::size_t>(frame.nb_samples);
    if (frame.format == AV_SAMPLE_FMT_S16) {
        digester.add(frame.data[0], count * channels * 2);
        return true;
    }
    if (frame.format == AV_SAMPLE_FMT_S16P && channels <= AV_NUM_DATA_POINTERS) {
        samples.resize(count * channels * 2);
        for (std::size_t channel = 0; channel < channels; ++channel) {
            const std::uint8_t* plane = frame.extended_data[channel];
            for (std::size_t i = 0; i < count; ++i) {
                samples[(i * channels + channel) * 2] = plane[i * 2];
                samples[(i * channels + channel) * 2 + 1] = plane[i * 2 + 1];
            }
        }
        digester.add(samples.data(), samples.size());
        return true;
    }
    if (!converter.convert(frame, samples))
        return false;
    digester.add(samples.data(), samples.size());
    return true;
}

// Decodes the whole file: how many frames it gives, and, for a lossless
// format, the digest of its samples as 16-bit interleaved ones.
Verdict decode(output::OutputFile& file, const Expected& expected)
{
    libav::silenceLog();
    FileReader reader(file);
    constexpr int kIoBufferSize = 64 << 10;
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferSize));
    std::unique_ptr<AVIOContext, IoDeleter> io(
        avio_alloc_context(buffer, kIoBufferSize, 0, &reader, &FileReader::read, nullptr, &FileReader::seek));
    if (!io) {
        av_free(buffer);
        return Verdict::ReadFailed;
    }
    AVFormatContext* opened = avformat_alloc_context();
    if (!opened)
        return Verdict::ReadFailed;
    opened->pb = io.get();
    opened->flags |= AVFMT_FLAG_CUSTOM_IO;
    const auto undecodable = [&] { return reader.failed() ? Verdict::ReadFailed : Verdict::Undecodable; };
    if (avformat_open_input(&opened, nullptr, av_find_input_format(demuxerOf(expected.format)), nullptr) < 0)
        return undecodable();
    std::unique_ptr<AVFormatContext, FormatDeleter> container(opened);
    if (avformat_find_stream_info(container.get(), nullptr) < 0)
        return undecodable();
    const int audio = av_find_best_stream(container.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (audio < 0)
        return Verdict::Undecodable;
    const AVStream& stream = *container->streams[audio];
    const AVCodec* decoder = decode::decoderFor(stream.codecpar->codec_id);
    libav::CodecPtr codec(decoder ? avcodec_alloc_context3(decoder) : nullptr);
    if (!codec || avcodec_parameters_to_context(codec.get(), stream.codecpar) < 0 ||
        avcodec_open2(codec.get(), decoder, nullptr) < 0)
        return Verdict::Undecodable;

    libav::PacketPtr packet(av_packet_alloc());
    libav::FramePtr frame(av_frame_alloc());
    decode::Pcm16Converter converter;
    std::vector<std::uint8_t> samples;
    output::Digester digester;
    std::uint64_t frames = 0;
    const auto drain = [&]() {
        for (;;) {
            const int got = avcodec_receive_frame(codec.get(), frame.get());
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                return true;
            if (got < 0)
                return false;
            frames += static_cast<std::uint64_t>(frame->nb_samples);
            const bool converted = !expected.samples || digestSamples(*frame, converter, samples, digester);
            av_frame_unref(frame.get());
            if (!converted)
                return false;
        }
    };
    for (;;) {
        if (expected.cancelled())
            return Verdict::Cancelled;
        const int read = av_read_frame(container.get(), packet.get());
        if (read == AVERROR_EOF)
            break;
        if (read < 0)
            return undecodable();
        const bool ours = packet->stream_index == audio;
        const int sent = ours ? avcodec_send_packet(codec.get(), packet.get()) : 0;
        av_packet_unref(packet.get());
        if (sent < 0 || !drain())
            return Verdict::Undecodable;
    }
    if (avcodec_send_packet(codec.get(), nullptr) < 0 || !drain())
        return Verdict::Undecodable;

    if (expected.samples && digester.take() != *expected.samples)
        return Verdict::SoundDiffers;
    if (expected.frames == 0)
        return Verdict::Good;
    if (expected.format == OutputFormat::Aac) {
        // FFmpeg's MPEG-4 reader trims the encoder's priming but not its padding:
        // the edit list says the length, and the decoder gives all of it and a frame's padding at most.
        const std::int64_t listed = av_rescale_q(stream.duration, stream.time_base, AVRational{1, codec->sample_rate});
        constexpr std::uint64_t kMostPadding = 2048;
        return listed == static_cast<std::int64_t>(expected.frames) && frames >= expected.frames &&
                       frames - expected.frames <= kMostPadding
                   ? Verdict::Good
                   : Verdict::SoundDiffers;
    }
    return frames == expected.frames ? Verdict::Good : Verdict::SoundDiffers;
}

}  // namespace

ConvResult resultOf(Verdict verdict, int writeError)
{
    switch (verdict) {
    case Verdict::Good: break;
    case Verdict::Cancelled: return {ConvOutcome::Cancelled};
    case Verdict::FlushFailed: return {ConvOutcome::WriteFailed, ConvDetail::None, -1, writeError};
    case Verdict::ReadFailed: return {ConvOutcome::CheckFailed, ConvDetail::ReadBackFailed};
    case Verdict::BytesDiffer: return {ConvOutcome::CheckFailed, ConvDetail::ReadBackDiffers};
    case Verdict::Undecodable:
    case Verdict::SoundDiffers: return {ConvOutcome::CheckFailed, ConvDetail::DecodesOtherwise};
    }
    return {ConvOutcome::Done};
}

Verdict checkOutput(output::OutputFile& file, const Expected& expected)
{
    if (const Verdict bytes = compareBytes(file, expected); bytes != Verdict::Good)
        return bytes;
    return decode(file, expected);
}

}  // namespace sorvane::verify
