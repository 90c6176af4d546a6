/*
 * Writes PCM samples out as WAV or FLAC files through one interface: start, then write as often as
 * needed, then finish. Both put a header down first, with room for what is known only at the end,
 * and finish() overwrites it in place with the final values. For that the rewritten parts must be
 * as long as those first written.
 */
#include "output/pcm_outputs.h"

#include <string>
#include <vector>

extern "C" {
#include <libavcodec/codec_id.h>
}

#include "output/flac.h"
#include "output/flac_encoder.h"
#include "output/mark.h"
#include "tags/wav_tags.h"

namespace sorvane::output {

namespace {

// Lays out header, samples and tag chunks in that order. The tag chunks are made at construction
// because their size counts against the largest data size and goes into the header.
class WavOutput : public AudioOutput {
public:
    WavOutput(OutputFile& file, const Tags& tags) : AudioOutput(file), trailer_(wav::makeTagChunks(tags)) {}

    bool start(const wav::Format& format, std::uint64_t expectedFrames) override
    {
        format_ = format;
        const std::uint64_t expectedBytes = expectedFrames * format.blockAlign();
        // Checked before the sizes are narrowed to 32 bits for the header, and before anything is
        // written.
        if (expectedBytes > format_.maxDataSize(trailer_.size()))
            return fail(ConvOutcome::TooLarge);
        // A length known now is written now: a file whose samples are
        // copied as they are then needs no second look at its header.
        const std::vector<std::uint8_t> header = wav::makeHeader(
            format_, static_cast<std::uint32_t>(expectedBytes), static_cast<std::uint32_t>(trailer_.size()));
        return keep(file_.append(header.data(), header.size()));
    }

    bool write(const std::uint8_t* samples, std::size_t size) override
    {
        // Checked again as samples come, since more may arrive than start() was told to expect.
        if (dataSize_ + size > format_.maxDataSize(trailer_.size()))
            return fail(ConvOutcome::TooLarge);
        dataSize_ += size;
        return keep(file_.append(samples, size));
    }

    bool finish() override
    {
        if (!keep(file_.append(trailer_.data(), trailer_.size())))
            return false;
        // Made from the bytes really written, so that a stream shorter or longer than expected
        // still gets a true header.
        const std::vector<std::uint8_t> header = wav::makeHeader(format_, static_cast<std::uint32_t>(dataSize_),
                                                                 static_cast<std::uint32_t>(trailer_.size()));
        return keep(file_.writeAt(0, header.data(), header.size()));
    }

    std::uint64_t framesWritten() const override { return dataSize_ / format_.blockAlign(); }
    Bytes tagBytes() override { return {format_.headerSize() + dataSize_, trailer_.size()}; }

private:
    std::vector<std::uint8_t> trailer_;
    wav::Format format_;
    std::uint64_t dataSize_ = 0;
};

constexpr std::uint64_t kSeekPointSeconds = 10;  // as flac's default

// Writes metadata, then frames as the encoder hands them to the callback from frameOut(), which
// also notes where each one lies for the seek table. The tags are held by reference and must live
// until start() has used them.
class FlacOutput : public AudioOutput {
public:
    FlacOutput(OutputFile& file, const Tags& tags, unsigned threads) : AudioOutput(file), tags_(tags), threads_(threads) {}

    bool start(const wav::Format& format, std::uint64_t expectedFrames) override
    {
        format_ = format;
        if (!encoder_.open(format, flac::Encoder::kDefaultLevel, threads_))
            return fail(ConvOutcome::NotConvertible, ConvDetail::FormatCannotHold);
        // The observer has to be set before start() to get this call, which comes ahead of the
        // first packet.
        if (observer_)
            observer_->begin(AV_CODEC_ID_FLAC, encoder_.streamInfo().data(), encoder_.streamInfo().size());
        const std::string vendor = encoderMark() + " (" + flac::Encoder::vendor() + ")";
        // The number of seek slots is fixed here from the expected length, before any frame's
        // place is known.
        layout_ = flac::makeMetadata(encoder_.streamInfo(), flac::seekSlotsFor(expectedFrames, format.sampleRate),
                                     tags_, vendor.c_str(), format.channels, format.channelMask);
        framesStart_ = layout_.bytes.size();
        return keep(file_.append(layout_.bytes.data(), layout_.bytes.size()));
    }

    bool write(const std::uint8_t* samples, std::size_t size) override
    {
        return encoder_.encode(samples, size, frameOut()) || failedEncoding();
    }

    bool finish() override
    {
        // Comes first because the encoder may still hand over frames here, and the stream info and
        // seek table below must cover them.
        if (!encoder_.finish(frameOut()))
            return failedEncoding();
        const flac::StreamInfo& info = encoder_.streamInfo();
        if (!keep(file_.writeAt(layout_.streamInfoOffset, info.data(), info.size())))
            return false;
        // Points are asked for every 10 seconds, which is 441,000 samples at 44.1 kHz, within the
        // slots reserved by start().
        const std::vector<std::uint8_t> seekTable = flac::seekTableBody(
            flac::chooseSeekPoints(frames_, samplesEncoded_, kSeekPointSeconds * format_.sampleRate,
                                   layout_.seekSlots),
            layout_.seekSlots);
        return keep(file_.writeAt(layout_.seekTableOffset, seekTable.data(), seekTable.size()));
    }

    std::uint64_t framesWritten() const override { return samplesEncoded_; }
    // The whole metadata, from the file's first byte to the first frame.
    Bytes tagBytes() override { return {0, framesStart_}; }

    bool observePackets(PacketObserver& observer) override
    {
        observer_ = &observer;
        return true;
    }

private:
    flac::FrameOut frameOut()
    {
        return [this](const std::uint8_t* frame, std::size_t size, std::uint32_t samples) {
            // Noted before the append and the count move on: the entry holds the frame's first
            // sample and its offset from the first frame, as FLAC seek points do. After a first
            // frame of 4,096 samples in 5,000 bytes, the second is noted at sample 4,096, offset
            // 5,000.
            frames_.push_back({samplesEncoded_, file_.size() - framesStart_, static_cast<std::uint16_t>(samples)});
            samplesEncoded_ += samples;
            if (observer_)
                observer_->packet(frame, size);
            return keep(file_.append(frame, size));
        };
    }

    bool failedEncoding()
    {
        // A write that failed has said so already; otherwise the encoder gave up.
        return fail(ConvOutcome::NotConvertible);
    }

    const Tags& tags_;
    unsigned threads_;
    wav::Format format_;
    flac::Encoder encoder_;
    flac::Layout layout_;
    std::uint64_t framesStart_ = 0;
    std::vector<flac::FrameIndex> frames_;
    std::uint64_t samplesEncoded_ = 0;
    PacketObserver* observer_ = nullptr;
};

}  // namespace

std::unique_ptr<AudioOutput> makeWavOutput(OutputFile& file, const Tags& tags)
{
    return std::make_unique<WavOutput>(file, tags);
}

std::unique_ptr<AudioOutput> makeFlacOutput(OutputFile& file, const Tags& tags, unsigned threads)
{
    return std::make_unique<FlacOutput>(file, tags, threads);
}

}  // namespace sorvane::output
