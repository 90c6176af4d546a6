// How one conversion runs: block sizes, progress, tags and cancellation.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "output/formats.h"
#include "output/output_name.h"
#include "tags/gain_tags.h"

namespace sorvane {

namespace output {
class OutputFile;
}
namespace gains {
struct Measured;
}
namespace verify {
struct Expected;
}

// The loudness values written where none were asked for: in every format but
// WAV (whose conversion of linear PCM stays a copy), a batch's files their own
// and their album's, one file its own; none without tags, where they would go.
constexpr GainMode defaultGains(OutputFormat format, bool batch, bool writeTags = true)
{
    if (!writeTags || format == OutputFormat::Wav)
        return GainMode::Off;
    return batch ? GainMode::Album : GainMode::Track;
}

// A finished output, handed over whole and without its name yet (see
// ConvOptions::handOver), with, when an album's values are to go in it,
// its own loudness and where they go, and then, when it is to be checked,
// what its check expects: a file is checked once its last byte is written.
struct HandedOver {
    std::unique_ptr<output::OutputFile> file;
    std::unique_ptr<gains::Measured> loudness;
    std::unique_ptr<verify::Expected> check;
};

struct ConvOptions {
    OutputFormat format = OutputFormat::Wav;
    // For the lossy formats: how much they keep.
    Quality quality = kDefaultQuality;
    // Bytes of linear PCM payload read, swapped and written at a time;
    // rounded down to whole frames, at least one frame. The output does not
    // depend on it.
    std::size_t blockSize = 256 << 10;
    // How many such blocks are in flight between the thread that reads and
    // swaps and the one that writes (at least one), for a payload of more
    // than one block. The output does not depend on it either.
    std::size_t ringDepth = 4;
    // Threads a lossless encoder (FLAC, Apple Lossless) may encode stretches
    // of the file on at once; the file is the same byte for byte however
    // many. One file alone may use every core; a batch, which converts a
    // file on each, leaves it at 1.
    unsigned encodingThreads = 1;
    // Called as the conversion goes with the work done so far and in all:
    // sample bytes written for linear PCM, payload bytes read for a
    // compressed codec.
    std::function<void(std::uint64_t done, std::uint64_t total)> onProgress;
    // Carry the OMA file's tag (titles, artist, album, pictures...) into the
    // output: chunks after the WAV file's data, or a FLAC file's Vorbis
    // comments and pictures; without, or for a file with no tag, the output
    // holds the format and the samples alone.
    bool writeTags = true;
    // Measure the samples' loudness and write what players level by (see
    // convert/gains.h): off, each file's values, or also an album's. Only
    // with writeTags.
    GainMode gains = GainMode::Off;
    // The values were asked for, not the default (defaultGains): a file with
    // no sound to measure, or too short to, says so (a file that needs a look).
    // By default its values are 0 dB, as they should be, and nothing is said.
    bool gainsAsked = true;
    // Check the written file before it takes its name: read back from the
    // disk, it must hold the bytes written and decode to the source's
    // samples (lossless formats) or length (lossy ones); one that does not is
    // not left (CheckFailed). See verify/output_check.h.
    bool verify = false;
    // Where a finished output goes, whole and without its name yet, for a
    // caller that makes many outputs durable at once and then names them
    // (OutputFile::commit), or that puts an album's values in first (with
    // GainMode::Album; then the check, with `verify`, is the caller's to
    // make once they are in: HandedOver::check). Without, the conversion
    // puts its output in place itself, its data and then its name flushed to
    // the disk.
    std::function<void(HandedOver)> handOver{};
    // With handOver and `verify`: the caller flushes the file's whole file
    // system with others' and checks it then (HandedOver::check), one flush
    // serving many files instead of one for each.
    bool checkAfterFlush = false;
    // What the finished output may replace at its name, and which names it
    // may not take instead (see output::Naming): by default the file that
    // was there when the conversion began, whose replacing the caller asked.
    output::Naming naming{};
    // Set (from any thread) to stop the conversion: it ends soon after with
    // Cancelled, its temporary file removed and the output path untouched.
    const std::atomic<bool>* cancel = nullptr;

    bool cancelled() const { return cancel && cancel->load(std::memory_order_relaxed); }
};

}  // namespace sorvane
