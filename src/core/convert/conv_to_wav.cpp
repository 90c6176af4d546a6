#include "convert/conv_to_wav.h"

#include <algorithm>
#include <functional>
#include <cerrno>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "convert/decode_ahead.h"
#include "convert/gains.h"
#include "convert/mp3_copy.h"
#include "convert/pcm_copy.h"
#include "decode/decoder.h"
#include "loudness/loudness_meter.h"
#include "output/audio_output.h"
#include "output/output_file.h"
#include "platform/platform_file.h"
#include "verify/decoding_proof.h"
#include "verify/output_check.h"

namespace sorvane {

namespace {

// The bytes of linear PCM payload that make whole frames: a trailing 1 to 3 are dropped.
std::uint64_t wholeFrameBytes(const platform::InputFile& in, const oma::Layout& layout)
{
    const std::uint64_t payloadSize = in.size() - std::min(in.size(), layout.payloadOffset);
    return payloadSize / wav::kBlockAlign * wav::kBlockAlign;
}

// Whether an input that would not open is not there at all (or is a folder,
// which the front ends explain), rather than there and unreadable: no right
// to read it, in use by another program, a failing disk.
bool isMissing(int error)
{
    return error == ENOENT || error == ENOTDIR || error == EISDIR || error == ENAMETOOLONG || error == ELOOP ||
           error == 0;
}

// What failed, with the system's reason: the input's for a read, the output's for a write.
ConvResult failed(ConvOutcome outcome, const platform::InputFile& in, const output::OutputFile* out = nullptr)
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

// Why an output stopped, with the system's reason for a failed write.
ConvResult stoppedBy(const output::AudioOutput& sink, const platform::InputFile& in, const output::OutputFile& out)
{
    ConvResult result = failed(sink.outcome(), in, &out);
    result.detail = sink.detail();
    return result;
}

// Takes the samples given to an output that is to be checked against them.
using SamplesGiven = std::function<void(const std::uint8_t* samples, std::size_t size)>;

// The decoder's samples into an output, a cancellation stopping them, and
// to its check where it is checked against them.
class DecodedInto : public decode::PcmSink {
public:
    DecodedInto(output::AudioOutput& sink, const ConvOptions& options, SamplesGiven given, LoudnessMeter* meter)
        : sink_(sink), options_(options), given_(std::move(given)), meter_(meter)
    {
    }

    bool start(const wav::Format& format, std::uint64_t expectedFrames) override
    {
        format_ = format;
        return (!meter_ || meter_->start(format)) && sink_.start(format, expectedFrames);
    }
    bool write(const std::uint8_t* samples, std::size_t size) override
    {
        if (options_.cancelled()) {
            cancelled_ = true;
            return false;
        }
        bytesGiven_ += size;
        if (given_)
            given_(samples, size);
        if (meter_ && !meter_->add(samples, size))
            return false;
        return sink_.write(samples, size);
    }
    bool cancelled() const { return cancelled_; }
    // How long the sound decoded so far lasts.
    double seconds() const { return double(bytesGiven_ / format_.blockAlign()) / format_.sampleRate; }

private:
    output::AudioOutput& sink_;
    wav::Format format_;
    std::uint64_t bytesGiven_ = 0;
    const ConvOptions& options_;
    SamplesGiven given_;
    LoudnessMeter* meter_;
    bool cancelled_ = false;
};

// Samples measured, and nothing else done with them.
class MeasuredOnly : public decode::PcmSink {
public:
    MeasuredOnly(LoudnessMeter& meter, const ConvOptions& options) : meter_(meter), options_(options) {}

    bool start(const wav::Format& format, std::uint64_t) override { return meter_.start(format); }
    bool write(const std::uint8_t* samples, std::size_t size) override
    {
        return !options_.cancelled() && meter_.add(samples, size);
    }

private:
    LoudnessMeter& meter_;
    const ConvOptions& options_;
};

// The conversion into a temporary file that takes the output's place only
// when complete: after every check on the input, or for an MP3 stream
// copied as it is found, with them.
class Conversion {
public:
    Conversion(platform::InputFile& in, const std::filesystem::path& output, const ConvOptions& options,
               const Tags& tags)
        : in_(in), options_(options), tags_(tags),
          owned_(std::make_unique<output::OutputFile>(output, options.verify)), out_(*owned_)
    {
        // A lossless output is checked against the very samples given to it
        // (WAV's are written as they come: its bytes read back prove them).
        if (options.verify && infoOf(options.format).lossless && options.format != OutputFormat::Wav)
            sampleDigest_.emplace();
        // The tags' named texts are the loudness values' placeholders.
        gainTexts_ = tags.namedTexts;
        if (!gainTexts_.empty())
            meter_ = std::make_unique<LoudnessMeter>();
    }

    // Linear PCM: read and swapped on one thread, written (or encoded) on this one.
    ConvResult fromCdPcm(std::uint64_t payloadOffset, std::uint64_t dataSize)
    {
        if (!out_.valid())
            return failed(ConvOutcome::WriteFailed, in_, &out_);
        const std::unique_ptr<output::AudioOutput> sink = makeOutput();
        if (meter_ && !meter_->start(wav::kCdFormat))
            return {ConvOutcome::NotConvertible};
        if (!sink->start(wav::kCdFormat, dataSize / wav::kBlockAlign))
            return stoppedBy(*sink, in_, out_);
        const SamplesGiven given = samplesGiven();
        const ConvOutcome copied = copySwapped(
            in_, payloadOffset,
            [&](const std::uint8_t* data, std::size_t size) {
                if (given)
                    given(data, size);
                if (meter_)
                    meter_->add(data, size);
                return sink->write(data, size);
            },
            dataSize, options_);
        if (copied != ConvOutcome::Done)
            return copied == ConvOutcome::WriteFailed ? stoppedBy(*sink, in_, out_) : failed(copied, in_, &out_);
        soundSeconds_ = double(dataSize / wav::kBlockAlign) / wav::kCdFormat.sampleRate;
        return finish(*sink, {ConvOutcome::Done});
    }

    ConvResult fromDecoder(decode::OmaDecoder& decoder, const oma::Layout& layout)
    {
        if (!out_.valid())
            return failed(ConvOutcome::WriteFailed, in_, &out_);
        const std::unique_ptr<output::AudioOutput> sink = makeOutput();
        DecodedInto into(*sink, options_, samplesGiven(), meter_.get());
        // An encoder's work is worth a thread of the decoder's own; WAV and FLAC's is not.
        const bool encodes = !(options_.format == OutputFormat::Wav || options_.format == OutputFormat::Flac);
        const decode::Status decoded = encodes ? decodeAhead(decoder, into, options_.onProgress)
                                               : decoder.decode(into, options_.onProgress);
        if (into.cancelled())
            return {ConvOutcome::Cancelled};
        if (sink->outcome() != ConvOutcome::Done)
            return stoppedBy(*sink, in_, out_);
        if (decoded != decode::Status::Ok && decoded != decode::Status::EndIncomplete)
            return fromDecodeStatus(decoded, in_);
        soundSeconds_ = into.seconds();
        // The decoders give only the lossy core of these: nobody should take the
        // result for a lossless copy.
        const bool lossyCore =
            layout.codecId == oma::kAtrac3Lossless || layout.codecId == oma::kAtrac3PlusLossless;
        // Damaged frames inside an MP3 stream are left out, and said.
        const bool damaged = decoder.mp3Layout().damagedFrames > 0;
        return finish(*sink, lossyCore ? ConvResult{ConvOutcome::Done, ConvDetail::LossyCoreOnly}
                             : damaged ? ConvResult{ConvOutcome::Done, ConvDetail::DamagedFramesLeftOut}
                                       : fromDecodeStatus(decoded, in_));
    }

    // An MP3 stream into an MP3 file: its frames as they are (the decoder
    // only measures their loudness, where that is asked for), copied as the
    // scan reads them, the scan on a thread of its own: the disk starts on
    // them at once, and the file is read once, the copy's bytes the very
    // ones the scan judged. The scan's verdict still comes first: a stream it
    // refuses leaves the copy unused. A copy that stops (cancelled, or a
    // write failed) stops the scan with it.
    ConvResult copyingMp3WhileFound(const oma::Layout& layout)
    {
        Mp3FramesInHand frames;
        std::optional<decode::OmaDecoder> decoder;
        const auto scan = [&](mpeg::FrameSink* sink) {
            decoder.emplace(in_, layout.headerOffset(), decode::OmaDecoder::Open::WhenDecoding, sink);
            frames.end();
        };
        std::thread scanning;
        try {
            if (platform::kHasWorkerThreads)
                scanning = platform::startWorkerThread([&] { scan(&frames); });
        } catch (const std::system_error&) {
        }
        Mp3StreamCopy copy(in_, layout.payloadOffset, tags_, out_, progressOfCopy());
        if (!scanning.joinable()) {
            // No thread to be had: found first, then copied where the frames are.
            scan(nullptr);
            if (decoder->status() != decode::Status::Ok)
                return fromDecodeStatus(decoder->status(), in_);
            const ConvOutcome begun = out_.valid() ? copy.begin() : ConvOutcome::WriteFailed;
            return afterMp3Copy(begun == ConvOutcome::Done ? copy.finish(decoder->mp3Layout()) : Mp3Copy{begun}, *decoder);
        }
        ConvOutcome copied = out_.valid() ? copy.begin() : ConvOutcome::WriteFailed;
        std::vector<std::uint8_t> block;
        while (copied == ConvOutcome::Done && frames.next(block))
            copied = copy.append(block);
        if (copied != ConvOutcome::Done)
            frames.stop();
        scanning.join();
        if (copied != ConvOutcome::Done)
            return failed(copied, in_, &out_);
        if (decoder->status() != decode::Status::Ok)
            return fromDecodeStatus(decoder->status(), in_);
        return afterMp3Copy(copy.finishHanded(decoder->mp3Layout()), *decoder);
    }

private:
    KeepCopying progressOfCopy()
    {
        return [this](std::uint64_t done, std::uint64_t total) {
            if (options_.onProgress)
                options_.onProgress(done, total);
            return !options_.cancelled();
        };
    }

    ConvResult afterMp3Copy(const Mp3Copy& copied, decode::OmaDecoder& decoder)
    {
        if (copied.outcome != ConvOutcome::Done)
            return failed(copied.outcome, in_, &out_);
        const mpeg::StreamLayout& frames = decoder.mp3Layout();
        soundSeconds_ = double(frames.soundFrames) * frames.secondsPerFrame;
        if (meter_) {
            MeasuredOnly measured(*meter_, options_);
            const decode::Status decoded = decoder.decode(measured, nullptr);
            if (options_.cancelled())
                return {ConvOutcome::Cancelled};
            if (decoded != decode::Status::Ok && decoded != decode::Status::EndIncomplete)
                return fromDecodeStatus(decoded, in_);
            if (const ConvResult filled = fillGains(0, frontTagSize()); filled.outcome != ConvOutcome::Done)
                return filled;
        }
        // Copied frames vouch for their own length: the check holds the bytes and the decoding.
        if (const ConvResult checked = check({.format = OutputFormat::Mp3, .frames = 0, .cancel = options_.cancel});
            checked.outcome != ConvOutcome::Done)
            return checked;
        if (!putInPlace())
            return failed(ConvOutcome::WriteFailed, in_, &out_);
        return withSilenceSaid({ConvOutcome::Done, copied.detail});
    }

    // Where the samples given to a lossless output go for its check: to the
    // proof on the way, else into their digest; nowhere when it is not so checked.
    SamplesGiven samplesGiven()
    {
        if (proof_)
            return [this](const std::uint8_t* samples, std::size_t size) { proof_->given(samples, size); };
        if (sampleDigest_)
            return [this](const std::uint8_t* samples, std::size_t size) { sampleDigest_->add(samples, size); };
        return {};
    }

    std::unique_ptr<output::AudioOutput> makeOutput()
    {
        std::unique_ptr<output::AudioOutput> sink =
            output::makeAudioOutput(options_.format, options_.quality, out_, tags_, options_.encodingThreads);
        // A lossless output's packets decoded as they are made, rather than the file again once written.
        if (sampleDigest_) {
            // A file converted alone has cores to spare; a batch's workers keep them all busy.
            proof_ = std::make_unique<verify::DecodingProof>(options_.encodingThreads > 1);
            if (!sink->observePackets(*proof_))
                proof_.reset();
        }
        return sink;
    }

    ConvResult finish(output::AudioOutput& sink, ConvResult done)
    {
        if (!sink.finish())
            return stoppedBy(sink, in_, out_);
        if (meter_) {
            const output::AudioOutput::Bytes tags = sink.tagBytes();
            if (const ConvResult filled = fillGains(tags.offset, tags.size); filled.outcome != ConvOutcome::Done)
                return filled;
        }
        if (options_.verify) {
            verify::Expected expected{.format = options_.format, .frames = sink.framesWritten(), .cancel = options_.cancel};
            if (proof_) {
                if (!proof_->finish())
                    return {ConvOutcome::CheckFailed, ConvDetail::DecodesOtherwise};
                expected.soundProven = true;
            } else if (sampleDigest_) {
                expected.samples = sampleDigest_->take();
            } else if (options_.format == OutputFormat::Wav) {
                expected.soundProven = true;
            } else {
                expected.packets = sink.packetsWritten();
            }
            if (const ConvResult checked = check(expected); checked.outcome != ConvOutcome::Done)
                return checked;
        }
        if (!putInPlace())
            return failed(ConvOutcome::WriteFailed, in_, &out_);
        return withSilenceSaid(done);
    }

    // An album's values are yet to come for a file handed over to have them:
    // its caller checks it once they are in, no byte of it written after the proof.
    bool valuesToCome() const { return options_.handOver && meter_ && slots_ && options_.gains == GainMode::Album; }

    // The check of the written file, where it is asked for: now, or once
    // every byte of it is written.
    ConvResult check(const verify::Expected& expected)
    {
        if (!options_.verify)
            return {ConvOutcome::Done};
        if (valuesToCome() || (options_.handOver && options_.checkAfterFlush)) {
            pendingCheck_ = std::make_unique<verify::Expected>(expected);
            return {ConvOutcome::Done};
        }
        const verify::Verdict verdict = verify::checkOutput(out_, expected);
        return verify::resultOf(verdict, out_.error());
    }

    // Loudness values asked for of a file with no sound to measure: they say
    // to leave it as it is, and the result says why (unless it has more
    // to say already); values by default say nothing of it.
    ConvResult withSilenceSaid(ConvResult done) const
    {
        if (slots_ && options_.gainsAsked && track_.silent() && done.outcome == ConvOutcome::Done &&
            done.detail == ConvDetail::None)
            done.detail = track_.tooShort ? ConvDetail::TooShortToMeasure : ConvDetail::Silent;
        done.savedAs = savedAs_;
        done.soundSeconds = soundSeconds_;
        return done;
    }

    // The measured loudness into the placeholders among the `size` bytes at
    // `offset`; an album's values are the file's own until the album's are
    // known (see ConvOptions::handOver).
    ConvResult fillGains(std::uint64_t offset, std::uint64_t size)
    {
        slots_ = gains::findSlots(out_, offset, size, gainTexts_);
        track_ = meter_->loudness();
        if (!slots_ || !gains::fill(out_, *slots_, gainTexts_, track_, track_))
            return out_.failed() ? failed(ConvOutcome::WriteFailed, in_, &out_) : ConvResult{ConvOutcome::NotConvertible};
        return {ConvOutcome::Done};
    }

    // The size of the ID3v2 tag that starts the file (its header's synchsafe size).
    std::uint64_t frontTagSize()
    {
        std::uint8_t header[10] = {};
        if (out_.size() < sizeof header || !out_.readAt(0, header, sizeof header))
            return 0;
        return 10 + (std::uint64_t{header[6] & 0x7Fu} << 21 | std::uint64_t{header[7] & 0x7Fu} << 14 |
                     std::uint64_t{header[8] & 0x7Fu} << 7 | (header[9] & 0x7Fu));
    }

    // Puts the finished file in the output's place, durably; or, for a
    // caller that names many at once, hands it over whole and unnamed.
    bool putInPlace()
    {
        if (!options_.handOver) {
            const std::filesystem::path asked = out_.target();
            if (!out_.commit(options_.naming))
                return false;
            if (out_.target() != asked)
                savedAs_ = out_.target();
            return true;
        }
        if (!out_.settle())
            return false;
        HandedOver finished{std::move(owned_), nullptr, std::move(pendingCheck_)};
        if (valuesToCome())
            finished.loudness.reset(new gains::Measured{*slots_, gainTexts_, track_, std::move(meter_)});
        options_.handOver(std::move(finished));
        return true;
    }

    platform::InputFile& in_;
    const ConvOptions& options_;
    const Tags& tags_;
    std::unique_ptr<output::OutputFile> owned_;
    output::OutputFile& out_;  // until handed over
    std::optional<output::Digester> sampleDigest_;  // the samples given to a lossless output that is to be checked
    std::unique_ptr<verify::DecodingProof> proof_;  // and what its packets decode to
    std::vector<NamedText> gainTexts_;              // the loudness values' placeholders in the tags
    std::unique_ptr<LoudnessMeter> meter_;          // with them: the samples' loudness,
    std::optional<gains::Slots> slots_;             // where the values are once written,
    Loudness track_;                                // and the file's own
    std::filesystem::path savedAs_;  // the numbered name it took, its own being taken meanwhile
    double soundSeconds_ = 0;        // how long the sound converted lasts
    std::unique_ptr<verify::Expected> pendingCheck_;  // the check its caller makes, once an album's values are in
};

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
    // A name that promises another format than the one written is never given it.
    const auto nameMisleads = [&] { return !nameFits(output, options.format); };
    Tags tags = options.writeTags ? oma::readTags(in, layout.headerOffset()) : Tags{};
    if (options.writeTags)
        tags.namedTexts = gains::placeholders(options.format, options.gains);

    if (layout.kind == oma::PayloadKind::CdPcm) {
        const std::uint64_t dataSize = wholeFrameBytes(in, layout);
        if (options.format == OutputFormat::Wav && dataSize > wav::kMaxDataSize)
            return {ConvOutcome::TooLarge};
        // No sample at all: a WAV file of its header alone is still a WAV
        // file, as it always was; the other formats would be no playable
        // file (an MPEG-4 file without a track, an MP3 file of an Info frame).
        if (dataSize == 0 && options.format != OutputFormat::Wav)
            return {ConvOutcome::NotConvertible, ConvDetail::NoSound};
        // Another spelling, a hard link or a symbolic link of the input would
        // otherwise be replaced by the output.
        if (platform::sameFile(platform::fileIdOf(output), in.id()))
            return {ConvOutcome::SameFile};
        if (nameMisleads())
            return {ConvOutcome::UnwrittenFormat};
        return Conversion(in, output, options, tags).fromCdPcm(layout.payloadOffset, dataSize);
    }

    // An MP3 stream into an MP3 file is copied: its decoder is wanted only to measure its loudness.
    const bool copiesMp3 = layout.codecId == oma::kMp3 && options.format == OutputFormat::Mp3;
    const bool outputIsInput = platform::sameFile(platform::fileIdOf(output), in.id());
    // Copied as it is found, where nothing but the stream itself can refuse it.
    if (copiesMp3 && !outputIsInput && !nameMisleads())
        return Conversion(in, output, options, tags).copyingMp3WhileFound(layout);
    // Otherwise the stream's own refusal comes first (for a copy refused below, all its decoder is wanted for).
    decode::OmaDecoder decoder(in, layout.headerOffset(),
                               copiesMp3 ? decode::OmaDecoder::Open::WhenDecoding : decode::OmaDecoder::Open::Now);
    if (decoder.status() != decode::Status::Ok)
        return fromDecodeStatus(decoder.status(), in);
    if (outputIsInput)
        return {ConvOutcome::SameFile};
    if (nameMisleads())
        return {ConvOutcome::UnwrittenFormat};
    return Conversion(in, output, options, tags).fromDecoder(decoder, layout);
}

unsigned encodingThreadsForOneFile()
{
    // Each thread holds an encoder (some 4 MiB for FLAC) and a stretch or two;
    // past four, the parts only one thread can do (FLAC's MD5, the writing) set the pace.
    constexpr unsigned kMostThreads = 4;
    return std::min(kMostThreads, platform::processorsAvailable());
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
                    const std::filesystem::path& output, const ConvOptions& options)
{
    ConvOptions wavOptions = options;
    wavOptions.format = OutputFormat::Wav;
    const Tags none;
    return Conversion(input, output, wavOptions, none).fromCdPcm(payloadOffset, dataSize);
}

}  // namespace detail

}  // namespace sorvane
