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
#include "bytes/endian.h"
#include "libav/handles.h"
#include "verify/decoding_proof.h"

namespace sorvane::verify {

namespace {

// The written file as libavformat reads it: through the output file's own reads.
class FileReader {
public:
    // Keeps a reference, so the output file must outlive the reader.
    explicit FileReader(output::OutputFile& file) : file_(file) {}

    static int read(void* opaque, std::uint8_t* buffer, int size)
    {
        auto& self = *static_cast<FileReader*>(opaque);
        const std::uint64_t end = self.file_.size();
        // The inner min keeps the unsigned subtraction from wrapping when a seek went past the
        // end: at 120 in a file of 100 bytes it gives 100 - 100 = 0. At 90, a request for 64 bytes
        // is cut to 10.
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(size),
                                                                             end - std::min(end, self.position_)));
        // libavformat expects AVERROR_EOF at the end of the data; 0 is not a valid way to say it.
        if (wanted == 0)
            return AVERROR_EOF;
        if (!self.file_.readAt(self.position_, buffer, wanted)) {
            // Remembered because libavformat may report a disk error as bad data; decode asks
            // failed() to tell the two apart. It is never reset.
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

// avio_context_free leaves the buffer alone, so it is freed first. It is taken from the context
// because libavformat may have replaced the one originally passed in.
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

// Naming the demuxer spares libavformat its guess, and a file that does not fit its own format
// fails to open. ALAC and AAC share the MPEG-4 container's reader.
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
    if (!(expected.flushedAlready ? file.forgetFlushed() : file.flushAndForget()))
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

// The written file opened by its format's demuxer, through the file's own reads.
struct Opened {
    std::unique_ptr<FileReader> reader;
    std::unique_ptr<AVIOContext, IoDeleter> io;
    std::unique_ptr<AVFormatContext, FormatDeleter> container;
    int audio = -1;
    Verdict verdict = Verdict::Good;  // why it could not be opened

    Verdict undecodable() const { return reader && reader->failed() ? Verdict::ReadFailed : Verdict::Undecodable; }
};

// With `headerOnly`, what the container's header says is enough: the
// streams are not probed by reading (and decoding) their first packets.
Opened open(output::OutputFile& file, OutputFormat format, bool headerOnly = false)
{
    libav::silenceLog();
    Opened opened;
    opened.reader = std::make_unique<FileReader>(file);
    // A header alone is read in small pieces: a small file is not read whole for it.
    const int ioBufferSize = headerOnly ? 4 << 10 : 64 << 10;
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(static_cast<std::size_t>(ioBufferSize)));
    opened.io.reset(avio_alloc_context(buffer, ioBufferSize, 0, opened.reader.get(), &FileReader::read, nullptr,
                                       &FileReader::seek));
    if (!opened.io) {
        av_free(buffer);
        opened.verdict = Verdict::ReadFailed;
        return opened;
    }
    AVFormatContext* context = avformat_alloc_context();
    if (!context) {
        opened.verdict = Verdict::ReadFailed;
        return opened;
    }
    context->pb = opened.io.get();
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_open_input(&context, nullptr, av_find_input_format(demuxerOf(format)), nullptr) < 0) {
        opened.verdict = opened.undecodable();
        return opened;
    }
    opened.container.reset(context);
    if (!headerOnly && avformat_find_stream_info(context, nullptr) < 0) {
        opened.verdict = opened.undecodable();
        return opened;
    }
    opened.audio = av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (opened.audio < 0)
        opened.verdict = Verdict::Undecodable;
    return opened;
}

// A lossy output's length as its decoder gives it, from what the container
// says: the encoder's priming (MPEG-4's edit list trims it; its padding it
// leaves) and, for AAC, the edit list's length, against the source's.
Verdict lengthAgrees(const Expected& expected, const AVStream& stream, int sampleRate, std::uint64_t frames)
{
    if (expected.frames == 0)
        return Verdict::Good;
    if (expected.format == OutputFormat::Aac) {
        // FFmpeg's MPEG-4 reader trims the encoder's priming but not its padding:
        // the edit list says the length, and the decoder gives all of it and a frame's padding at most.
        const std::int64_t listed = av_rescale_q(stream.duration, stream.time_base, AVRational{1, sampleRate});
        constexpr std::uint64_t kMostPadding = 2048;
        return listed == static_cast<std::int64_t>(expected.frames) && frames >= expected.frames &&
                       frames - expected.frames <= kMostPadding
                   ? Verdict::Good
                   : Verdict::SoundDiffers;
    }
    return frames == expected.frames ? Verdict::Good : Verdict::SoundDiffers;
}

// A lossy output's packets as read back: the encoder's, byte for byte and
// in order, and their durations, less what the container trims, its length.
Verdict comparePackets(output::OutputFile& file, const Expected& expected)
{
    Opened opened = open(file, expected.format);
    if (opened.verdict != Verdict::Good)
        return opened.verdict;
    const AVStream& stream = *opened.container->streams[opened.audio];
    const int sampleRate = stream.codecpar->sample_rate;
    if (sampleRate <= 0)
        return Verdict::Undecodable;
    libav::PacketPtr packet(av_packet_alloc());
    if (!packet)
        return Verdict::ReadFailed;
    output::PacketDigester digester;
    std::int64_t duration = 0, trimmed = 0;
    // FFmpeg's Ogg reader gives a stream's last packet the length left after
    // its end is trimmed, and says the trimming too; the others say the
    // packet's whole length and what the decoder leaves out of it.
    const bool lastPacketTrimmed = expected.format == OutputFormat::Opus;
    for (;;) {
        if (expected.cancelled())
            return Verdict::Cancelled;
        const int read = av_read_frame(opened.container.get(), packet.get());
        if (read == AVERROR_EOF)
            break;
        if (read < 0)
            return opened.undecodable();
        if (packet->stream_index == opened.audio) {
            digester.add(packet->data, static_cast<std::size_t>(packet->size));
            duration += packet->duration;
            std::size_t size = 0;
            if (const std::uint8_t* skip = av_packet_get_side_data(packet.get(), AV_PKT_DATA_SKIP_SAMPLES, &size);
                skip && size >= 8)
                trimmed += static_cast<std::int64_t>(bytes::le32(skip)) +
                           (lastPacketTrimmed ? 0 : static_cast<std::int64_t>(bytes::le32(skip + 4)));
        }
        av_packet_unref(packet.get());
    }
    const output::PacketsWritten read = digester.take();
    if (read.count != expected.packets->count || read.digest != expected.packets->digest)
        return Verdict::SoundDiffers;
    const std::int64_t frames = av_rescale_q(duration, stream.time_base, AVRational{1, sampleRate}) - trimmed;
    if (frames < 0)
        return Verdict::SoundDiffers;
    return lengthAgrees(expected, stream, sampleRate, static_cast<std::uint64_t>(frames));
}

// A file whose sound was proven as it was written: its container, read
// back, says the length (WAV), or (FLAC, Apple Lossless) it needs no more
// than its bytes.
Verdict lengthStated(output::OutputFile& file, const Expected& expected)
{
    if (expected.format != OutputFormat::Wav || expected.frames == 0)
        return Verdict::Good;
    Opened opened = open(file, expected.format, true);
    if (opened.verdict != Verdict::Good)
        return opened.verdict;
    const AVStream& stream = *opened.container->streams[opened.audio];
    const AVCodecParameters& codec = *stream.codecpar;
    const std::int64_t frames = av_rescale_q(stream.duration, stream.time_base, AVRational{1, codec.sample_rate > 0 ? codec.sample_rate : 1});
    return codec.codec_id == AV_CODEC_ID_PCM_S16LE && frames == static_cast<std::int64_t>(expected.frames)
               ? Verdict::Good
               : Verdict::SoundDiffers;
}

// Decodes the whole file: how many frames it gives, and, for a lossless
// format, the digest of its samples as 16-bit interleaved ones.
Verdict decode(output::OutputFile& file, const Expected& expected)
{
    Opened opened = open(file, expected.format);
    if (opened.verdict != Verdict::Good)
        return opened.verdict;
    const int audio = opened.audio;
    const auto undecodable = [&] { return opened.undecodable(); };
    std::unique_ptr<AVFormatContext, FormatDeleter>& container = opened.container;
    const AVStream& stream = *container->streams[audio];
    const AVCodec* decoder = decode::decoderFor(stream.codecpar->codec_id);
    libav::CodecPtr codec(decoder ? avcodec_alloc_context3(decoder) : nullptr);
    if (!codec || avcodec_parameters_to_context(codec.get(), stream.codecpar) < 0 ||
        avcodec_open2(codec.get(), decoder, nullptr) < 0)
        return Verdict::Undecodable;

    libav::PacketPtr packet(av_packet_alloc());
    if (!packet)
        return Verdict::ReadFailed;
    output::Digester digester;
    const auto digest = [&digester](const std::uint8_t* samples, std::size_t size) {
        digester.add(samples, size);
        return true;
    };
    DecodedSamples decoded(expected.samples ? DecodedSamples::Take(digest) : DecodedSamples::Take());
    const auto drain = [&] { return decoded.drain(*codec); };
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
    return lengthAgrees(expected, stream, codec->sample_rate, decoded.frames());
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
    if (expected.packets)
        return comparePackets(file, expected);
    if (expected.soundProven)
        return lengthStated(file, expected);
    return decode(file, expected);
}

}  // namespace sorvane::verify
