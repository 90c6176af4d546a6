/*
 * Encodes samples as they arrive and gathers the FLAC frames in pending_, which goes to the output
 * about a megabyte at a time. The metadata goes out first, with room held for values known only at
 * the end, and finish overwrites those places. The order is therefore start, write for each run of
 * samples, then finish once, and a false from one of them ends the work. outcome_ stays Done until
 * a failure sets its cause.
 */
#include "convert/flac_sink.h"

#include <string>

#include "identity.h"

namespace sorvane {

namespace {

constexpr std::size_t kWriteBlockSize = 1 << 20;
constexpr std::uint64_t kSeekPointSeconds = 10;  // as flac's default

}  // namespace

FlacFileSink::FlacFileSink(platform::TempOutput& out, const Tags& tags, const ConvOptions& options)
    : out_(out), tags_(tags), options_(options)
{
    pending_.reserve(kWriteBlockSize);
}

bool FlacFileSink::start(const wav::Format& format, std::uint64_t expectedFrames)
{
    format_ = format;
    if (!encoder_.open(format)) {
        outcome_ = ConvOutcome::NotConvertible;
        return false;
    }
    const std::string vendor = std::string("Sorvane ") + kVersion + " (" + encode::FlacEncoder::vendor() + ")";
    layout_ = flac::makeMetadata(encoder_.streamInfo(), flac::seekSlotsFor(expectedFrames, format.sampleRate), tags_,
                                 vendor.c_str(), format.channels, format.channelMask);
    return keep(out_.write(layout_.bytes.data(), layout_.bytes.size()));
}

bool FlacFileSink::write(const std::uint8_t* samples, std::size_t size)
{
    if (options_.cancelled()) {
        outcome_ = ConvOutcome::Cancelled;
        return false;
    }
    return encoder_.encode(samples, size, frameOut()) || failedEncoding();
}

bool FlacFileSink::finish()
{
    // The encoder can still hand out frames here, and they land in pending_, so this comes before
    // the flush. STREAMINFO and the seek points are taken afterwards, when the totals are final.
    if (!encoder_.finish(frameOut()))
        return failedEncoding();
    if (!flush())
        return false;
    const flac::StreamInfo& info = encoder_.streamInfo();
    if (!keep(out_.rewriteAt(layout_.streamInfoOffset, info.data(), info.size())))
        return false;
    const std::vector<std::uint8_t> seekTable = flac::seekTableBody(
        flac::chooseSeekPoints(frames_, samplesEncoded_, kSeekPointSeconds * format_.sampleRate, layout_.seekSlots),
        layout_.seekSlots);
    return keep(out_.rewriteAt(layout_.seekTableOffset, seekTable.data(), seekTable.size()));
}

encode::FrameOut FlacFileSink::frameOut()
{
    return [this](const std::uint8_t* frame, std::size_t size, std::uint32_t samples) {
        // The entry takes the totals before they grow, so it holds the frame's first sample and
        // its byte offset from the first frame: after one frame of 4096 samples and 9000 bytes,
        // the second entry starts {4096, 9000}.
        frames_.push_back({samplesEncoded_, framesBytes_, static_cast<std::uint16_t>(samples)});
        samplesEncoded_ += samples;
        framesBytes_ += size;
        pending_.insert(pending_.end(), frame, frame + size);
        return pending_.size() < kWriteBlockSize || flush();
    };
}

bool FlacFileSink::failedEncoding()
{
    // A write that failed has said so already; otherwise the encoder gave up.
    if (outcome_ == ConvOutcome::Done)
        outcome_ = ConvOutcome::NotConvertible;
    return false;
}

bool FlacFileSink::flush()
{
    const bool written = out_.write(pending_.data(), pending_.size());
    pending_.clear();
    return keep(written);
}

bool FlacFileSink::keep(bool written)
{
    if (!written)
        outcome_ = ConvOutcome::WriteFailed;
    return written;
}

}  // namespace sorvane
