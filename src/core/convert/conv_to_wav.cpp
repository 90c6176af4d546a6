#include "convert/conv_to_wav.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "convert/flac_sink.h"
#include "convert/pcm_copy.h"
#include "decode/decoder.h"
#include "platform/platform_file.h"

namespace sorvane {

namespace {

constexpr std::size_t kWriteBlockSize = 1 << 20;

// The bytes of linear PCM payload that make whole frames: a trailing 1 to 3 are dropped.
std::uint64_t wholeFrameBytes(const platform::InputFile& in, const oma::Layout& layout)
{
    const std::uint64_t payloadSize = in.size() - std::min(in.size(), layout.payloadOffset);
    return payloadSize / wav::kBlockAlign * wav::kBlockAlign;
}

ConvResult convertCdPcm(platform::InputFile& in, const oma::Layout& layout, const std::filesystem::path& output,
                        const ConvOptions& options, const std::vector<std::uint8_t>& trailer)
{
    const std::uint64_t dataSize = wholeFrameBytes(in, layout);
    if (dataSize > wav::kCdFormat.maxDataSize(trailer.size()))
        return {ConvOutcome::TooLarge};

    // Another spelling, a hard link or a symbolic link of the input would
    // otherwise be replaced by the output.
    if (platform::sameFile(platform::fileIdOf(output), in.id()))
        return {ConvOutcome::SameFile};

    return detail::writeWav(in, layout.payloadOffset, dataSize, output, options, trailer);
}

// Decoded samples into a WAV file whose length is known only at the end: the
// header is written with the format first and its sizes put right, after the
// trailing chunks, when the stream is done. Samples are gathered into large
// writes.
class WavFileSink : public decode::PcmSink {
public:
    WavFileSink(platform::TempOutput& out, const std::vector<std::uint8_t>& trailer, const ConvOptions& options)
        : out_(out), trailer_(trailer), options_(options)
    {
        pending_.reserve(kWriteBlockSize);
    }

    bool start(const wav::Format& format, std::uint64_t) override
    {
        format_ = format;
        const std::vector<std::uint8_t> header = wav::makeHeader(format_, 0);
        return keep(out_.write(header.data(), header.size()));
    }

    bool write(const std::uint8_t* samples, std::size_t size) override
    {
        if (options_.cancelled()) {
            outcome_ = ConvOutcome::Cancelled;
            return false;
        }
        if (dataSize_ + size > format_.maxDataSize(trailer_.size())) {
            outcome_ = ConvOutcome::TooLarge;
            return false;
        }
        dataSize_ += size;
        pending_.insert(pending_.end(), samples, samples + size);
        return pending_.size() < kWriteBlockSize || flush();
    }

    // Writes what is left, the trailing chunks and the header's final sizes.
    bool finish()
    {
        if (!flush() || !keep(out_.write(trailer_.data(), trailer_.size())))
            return false;
        const std::vector<std::uint8_t> header = wav::makeHeader(format_, static_cast<std::uint32_t>(dataSize_),
                                                                 static_cast<std::uint32_t>(trailer_.size()));
        return keep(out_.rewriteAt(0, header.data(), header.size()));
    }

    // Done, or why the sink stopped the decoding (a failed write, too much sound, a cancellation).
    ConvOutcome outcome() const { return outcome_; }

private:
    bool flush()
    {
        const bool written = out_.write(pending_.data(), pending_.size());
        pending_.clear();
        return keep(written);
    }
    bool keep(bool written)
    {
        if (!written)
            outcome_ = ConvOutcome::WriteFailed;
        return written;
    }

    platform::TempOutput& out_;
    const std::vector<std::uint8_t>& trailer_;
    const ConvOptions& options_;
    wav::Format format_;
    std::uint64_t dataSize_ = 0;
    std::vector<std::uint8_t> pending_;
    ConvOutcome outcome_ = ConvOutcome::Done;
};

// Whether an input that would not open is not there at all (or is a folder,
// which the front ends explain), rather than there and unreadable: no right
// to read it, in use by another program, a failing disk.
bool isMissing(int error)
{
    return error == ENOENT || error == ENOTDIR || error == EISDIR || error == ENAMETOOLONG || error == ELOOP ||
           error == 0;
}

// What failed, with the system's reason: the input's for a read, the output's for a write.
ConvResult failed(ConvOutcome outcome, const platform::InputFile& in, const platform::TempOutput* out = nullptr)
{
    ConvResult result{outcome};
    if (outcome == ConvOutcome::InputNotFound || outcome == ConvOutcome::ReadFailed)
        result.systemError = in.error();
    else if (outcome == ConvOutcome::WriteFailed && out)
        result.systemError = out->error();
    return result;
}

ConvResult fromDecodeStatus(decode::Status status, const platform::InputFile& in)
{
    switch (status) {
    case decode::Status::Ok: return {ConvOutcome::Done};
    case decode::Status::EndIncomplete: return {ConvOutcome::Done, ConvDetail::EndIncomplete};
    case decode::Status::ReadFailed: return failed(ConvOutcome::ReadFailed, in);
    case decode::Status::CutShort: return {ConvOutcome::NotConvertible, ConvDetail::StreamCutShort};
    case decode::Status::NoSound: return {ConvOutcome::NotConvertible, ConvDetail::NoSound};
    case decode::Status::Undecodable:
    case decode::Status::Stopped: break;
    }
    return {ConvOutcome::NotConvertible, ConvDetail::StreamUndecodable};
}

// The decoded stream into `sink`, then `finish` to complete the file.
template <typename Sink>
ConvResult decodeInto(platform::InputFile& in, decode::OmaDecoder& decoder, platform::TempOutput& out, Sink& sink,
                      const oma::Layout& layout, const ConvOptions& options)
{
    const decode::Status decoded = decoder.decode(sink, options.onProgress);
    if (sink.outcome() != ConvOutcome::Done)
        return failed(sink.outcome(), in, &out);
    if (decoded != decode::Status::Ok && decoded != decode::Status::EndIncomplete)
        return fromDecodeStatus(decoded, in);
    if (!sink.finish())
        return failed(sink.outcome(), in, &out);
    if (!out.commit(options.flushBeforeNaming))
        return failed(ConvOutcome::WriteFailed, in, &out);

    // The decoders give only the lossy core of these: nobody should take the
    // result for a lossless copy.
    const bool lossyCore = layout.codecId == oma::kAtrac3Lossless || layout.codecId == oma::kAtrac3PlusLossless;
    if (lossyCore)
        return {ConvOutcome::Done, ConvDetail::LossyCoreOnly};
    return fromDecodeStatus(decoded, in);
}

ConvResult convertCompressed(platform::InputFile& in, const oma::Layout& layout,
                             const std::filesystem::path& output, const ConvOptions& options, const Tags& tags)
{
    decode::OmaDecoder decoder(in, layout.headerOffset());
    if (decoder.status() != decode::Status::Ok)
        return fromDecodeStatus(decoder.status(), in);

    if (platform::sameFile(platform::fileIdOf(output), in.id()))
        return {ConvOutcome::SameFile};

    platform::TempOutput out(output);
    if (!out.valid())
        return failed(ConvOutcome::WriteFailed, in, &out);
    if (options.format == OutputFormat::Flac) {
        FlacFileSink sink(out, tags, options);
        return decodeInto(in, decoder, out, sink, layout, options);
    }
    const std::vector<std::uint8_t> trailer = wav::makeTagChunks(tags);
    WavFileSink sink(out, trailer, options);
    return decodeInto(in, decoder, out, sink, layout, options);
}

// Linear PCM into FLAC: read and swapped on one thread (as for WAV), encoded
// and written on this one.
ConvResult convertCdPcmToFlac(platform::InputFile& in, const oma::Layout& layout, const std::filesystem::path& output,
                              const ConvOptions& options, const Tags& tags)
{
    const std::uint64_t dataSize = wholeFrameBytes(in, layout);
    if (platform::sameFile(platform::fileIdOf(output), in.id()))
        return {ConvOutcome::SameFile};

    platform::TempOutput out(output);
    if (!out.valid())
        return failed(ConvOutcome::WriteFailed, in, &out);
    FlacFileSink sink(out, tags, options);
    if (!sink.start(wav::kCdFormat, dataSize / wav::kBlockAlign))
        return failed(sink.outcome(), in, &out);
    const ConvOutcome copied = copySwapped(
        in, layout.payloadOffset, [&](const std::uint8_t* data, std::size_t size) { return sink.write(data, size); },
        dataSize, options);
    if (copied != ConvOutcome::Done)
        return failed(copied == ConvOutcome::WriteFailed ? sink.outcome() : copied, in, &out);
    if (!sink.finish())
        return failed(sink.outcome(), in, &out);
    if (!out.commit(options.flushBeforeNaming))
        return failed(ConvOutcome::WriteFailed, in, &out);
    return {ConvOutcome::Done};
}

}  // namespace

ConvResult convertOma(const std::filesystem::path& input, const std::filesystem::path& output,
                      const ConvOptions& options)
{
    platform::InputFile in(input);
    if (in.status() == platform::InputFile::Status::NotAFile)
        return {ConvOutcome::NotConvertible, ConvDetail::NotAFile};
    if (!in.valid())
        return failed(isMissing(in.error()) ? ConvOutcome::InputNotFound : ConvOutcome::ReadFailed, in);

    const oma::Layout layout = oma::readLayout(in);
    if (!layout.readable())
        return layout.problem;
    const Tags tags = options.writeTags ? oma::readTags(in, layout.headerOffset()) : Tags{};
    if (layout.kind == oma::PayloadKind::CdPcm) {
        if (options.format == OutputFormat::Flac)
            return convertCdPcmToFlac(in, layout, output, options, tags);
        return convertCdPcm(in, layout, output, options, wav::makeTagChunks(tags));
    }
    return convertCompressed(in, layout, output, options, tags);
}

ConvResult convertOmaToWav(const std::filesystem::path& input, const std::filesystem::path& output,
                           const ConvOptions& options)
{
    ConvOptions wavOptions = options;
    wavOptions.format = OutputFormat::Wav;
    return convertOma(input, output, wavOptions);
}

namespace detail {

ConvResult writeWav(platform::InputFile& input, std::uint64_t payloadOffset, std::uint64_t dataSize,
                    const std::filesystem::path& output, const ConvOptions& options,
                    const std::vector<std::uint8_t>& trailer)
{
    platform::TempOutput out(output);
    if (!out.valid())
        return failed(ConvOutcome::WriteFailed, input, &out);

    const std::vector<std::uint8_t> header = wav::makeHeader(wav::kCdFormat, static_cast<std::uint32_t>(dataSize),
                                                             static_cast<std::uint32_t>(trailer.size()));
    if (!out.write(header.data(), header.size()))
        return failed(ConvOutcome::WriteFailed, input, &out);

    const ConvOutcome copied = copySwapped(
        input, payloadOffset, [&](const std::uint8_t* data, std::size_t size) { return out.write(data, size); },
        dataSize, options);
    if (copied != ConvOutcome::Done)
        return failed(copied, input, &out);
    if (!out.write(trailer.data(), trailer.size()) || !out.commit(options.flushBeforeNaming))
        return failed(ConvOutcome::WriteFailed, input, &out);
    return {ConvOutcome::Done};
}

}  // namespace detail

}  // namespace sorvane
