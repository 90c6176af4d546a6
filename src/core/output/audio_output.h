// The interface every output format implements: samples in, a file out.
//
// A conversion opens an OutputFile, makes the format's AudioOutput over it,
// calls start once with the stream's format, write with its samples as they
// come, and finish at the end; then commits the file. Any call returning
// false ends the conversion, outcome() and detail() saying why; the file is
// then never committed, so nothing of it is left.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "output/formats.h"
#include "output/output_file.h"
#include "result/conv_result.h"
#include "tags/tags.h"
#include "output/wav.h"

namespace sorvane::output {

// Sees each packet as it goes into the file, in order: for a check that
// decodes the sound as it is made rather than the file once it is written.
class PacketObserver {
public:
    virtual ~PacketObserver() = default;
    // Before the first packet: the codec (an AVCodecID) and its configuration.
    virtual void begin(int codecId, const std::uint8_t* extradata, std::size_t size) = 0;
    virtual void packet(const std::uint8_t* data, std::size_t size) = 0;
};

// The packets an encoder gave, as they went into the file: the digest of
// each one's size (32-bit little-endian) and bytes, in order, and their count.
struct PacketsWritten {
    Digest digest{};
    std::uint64_t count = 0;
};

// Digests packets as PacketsWritten counts them.
class PacketDigester {
public:
    void add(const std::uint8_t* data, std::size_t size);
    PacketsWritten take();

private:
    Digester digester_;
    std::uint64_t count_ = 0;
};

class AudioOutput {
public:
    virtual ~AudioOutput() = default;

    // The stream's format and how many frames it is expected to hold (0: not known).
    virtual bool start(const wav::Format& format, std::uint64_t expectedFrames) = 0;
    // Whole frames of 16-bit little-endian interleaved samples, any number.
    virtual bool write(const std::uint8_t* samples, std::size_t size) = 0;
    // Completes the file: what an encoder still holds, the sizes and indexes
    // only the end knows.
    virtual bool finish() = 0;

    // The frames (samples per channel) the finished file holds, at its own rate.
    virtual std::uint64_t framesWritten() const = 0;

    // Where the finished file's tags lie: the bytes that hold its named
    // texts (see Tags::namedTexts), for values filled in after the end.
    struct Bytes {
        std::uint64_t offset = 0, size = 0;
    };
    virtual Bytes tagBytes() = 0;

    // Gives each packet to `observer` as it goes into the file; called
    // before start. False for a format of no packets (WAV: its samples as they are).
    virtual bool observePackets(PacketObserver& observer)
    {
        (void)observer;
        return false;
    }
    // The encoder's packets as they went into the file, once it is finished;
    // none for a format written by our own hands (WAV, FLAC).
    virtual std::optional<PacketsWritten> packetsWritten() const { return std::nullopt; }

    ConvOutcome outcome() const { return outcome_; }
    ConvDetail detail() const { return detail_; }

protected:
    explicit AudioOutput(OutputFile& file) : file_(file) {}
    // Records why the output stopped (the first reason given stays); false.
    bool fail(ConvOutcome outcome, ConvDetail detail = ConvDetail::None);
    // Passes on a write's result, recording a failed one.
    bool keep(bool written) { return written || fail(ConvOutcome::WriteFailed); }

    OutputFile& file_;

private:
    ConvOutcome outcome_ = ConvOutcome::Done;
    ConvDetail detail_ = ConvDetail::None;
};

// The output of `format` (at `quality`, for a lossy one) into `file`, with
// `tags`; a lossless one encoded on `threads` threads.
std::unique_ptr<AudioOutput> makeAudioOutput(OutputFormat format, Quality quality, OutputFile& file,
                                             const Tags& tags, unsigned threads = 1);

}  // namespace sorvane::output
