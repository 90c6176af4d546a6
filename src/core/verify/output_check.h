// The check of a written output, made once its data is on the disk and
// before it takes its name: the file is read back from the disk, past the
// system's cache, and must hold exactly the bytes written. Its sound: a
// lossy output's packets read back must be the encoder's, their durations
// the source's length; a lossless one's were decoded to exactly the
// source's samples as they were made (DecodingProof). A file without either
// (an MP3 stream copied) must decode from start to end with its format's
// own decoder (libavformat, libavcodec), to the source's samples or length. What a failing disk or a card of false
// capacity stores wrong is found here, before anyone retires a source for it.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "output/audio_output.h"
#include "output/formats.h"
#include "output/output_file.h"
#include "result/conv_result.h"

namespace sorvane::verify {

// What the written file must decode to.
struct Expected {
    OutputFormat format = OutputFormat::Wav;
    // Frames (samples per channel) at the output's rate; 0 where the bytes
    // themselves vouch for the length (an MP3 stream copied as it is).
    std::uint64_t frames = 0;
    // For a lossless format: the digest of the source's samples as they were
    // given to the output, 16-bit little-endian interleaved.
    std::optional<output::Digest> samples = std::nullopt;
    // Set when the check is no longer wanted (the conversion cancelled): it stops at the next block.
    const std::atomic<bool>* cancel = nullptr;
    // For a lossy format: the encoder's packets. The file's, read back, must
    // be those, and their durations its length; it is not decoded.
    std::optional<output::PacketsWritten> packets = std::nullopt;
    // The sound was proven as it was written (a lossless format's packets
    // decoded on the way, see DecodingProof; a WAV file's samples are written
    // as they came): the file need only hold the bytes written, and a WAV
    // file's header its length.
    bool soundProven = false;
    // Its data was flushed with its whole file system's (a batch's group of
    // files flushed at once): only the system's copy is let go before it is read back.
    bool flushedAlready = false;

    bool cancelled() const { return cancel && cancel->load(std::memory_order_relaxed); }
};

enum class Verdict {
    Good,
    FlushFailed,   // the data could not be put on the disk
    ReadFailed,    // the file could not be read back
    BytesDiffer,   // the disk gave back other bytes than were written
    Undecodable,   // it does not decode from start to end
    SoundDiffers,  // it decodes to other samples or another length than the source's
    Cancelled,     // stopped before it could say
};

// Checks `file`, whose last byte is written (it is flushed to the disk on the way).
Verdict checkOutput(output::OutputFile& file, const Expected& expected);

// What a verdict comes to as a conversion's result (Done for a good file),
// with `writeError`, the system's reason, where the data could not be put on the disk.
ConvResult resultOf(Verdict verdict, int writeError);

}  // namespace sorvane::verify
