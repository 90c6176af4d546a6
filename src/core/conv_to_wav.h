// Conversion of an OMA file with a linear PCM payload into a RIFF/WAVE file.
//
// This is the byte-level heart of Sorvane. It knows nothing of any window
// toolkit so that every front end (the window, the command line, the tests)
// shares one code path and one set of outcomes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

namespace sorvane {

// Everything a conversion can come to. Each value has exactly one user-visible
// text (see resultText).
enum class ConvOutcome {
    Done,            // the WAV file is complete at the output path
    InputNotFound,   // the input could not be opened (missing, a folder, no right to read)
    NotConvertible,  // a signature differs, or the input is too short to hold a payload
    TooLarge,        // the samples would not fit the WAV header's 32-bit sizes
    SameFile,        // input and output name one file
    ReadFailed,      // the input failed while its samples were read
    WriteFailed,     // the output could not be created, written or put in place
};

// The one-line Japanese text shown for an outcome, in UTF-8.
std::string_view resultText(ConvOutcome outcome);

// Layout of the input that the conversion relies on. Nothing else in the OMA
// header is read: the payload is always taken to be 16-bit big-endian stereo
// at 44.1 kHz.
namespace oma {
inline constexpr std::uint64_t kPayloadOffset = 1120;
}

// Sizes of the WAV file that is written.
namespace wav {
inline constexpr std::uint64_t kHeaderSize = 44;
inline constexpr std::uint32_t kBlockAlign = 4;  // one frame: left and right, 2 bytes each
// The largest data chunk whose RIFF size (36 + data) still fits 32 bits,
// rounded down to whole frames.
inline constexpr std::uint64_t kMaxDataSize = (0xFFFF'FFFFull - 36) / kBlockAlign * kBlockAlign;
}  // namespace wav

struct ConvOptions {
    // Bytes of payload read, swapped and written at a time; rounded down to
    // whole frames, at least one frame. The output does not depend on it.
    std::size_t blockSize = 1 << 20;
    // Called after each block with the sample bytes written so far and in all.
    std::function<void(std::uint64_t done, std::uint64_t total)> onProgress;
};

// Converts the OMA file at `input` into a WAV file at `output`.
//
// Checks run in this order, and the output path is touched only once all of
// them have passed: the input opens; its signatures match and it holds a
// payload; the samples fit a WAV file; the two paths name different files.
// The WAV file is written to a temporary file beside the output and renamed
// over it only when complete, so a failure never leaves a partial file and
// never harms a file that was already there.
//
// Only whole frames of the payload are converted: a trailing 1 to 3 bytes
// are dropped, so the header always declares exactly the bytes that follow.
ConvOutcome convertOmaToWav(const std::filesystem::path& input,
                            const std::filesystem::path& output,
                            const ConvOptions& options = {});

namespace platform {
class InputFile;
}

namespace detail {
// The second half of a conversion, once the input has passed every check:
// writes the WAV header and `dataSize` bytes of swapped payload read from
// `input` to `output`, through a temporary file. Separate so that
// tests can hand it an input that fails while it is read.
ConvOutcome writeWav(platform::InputFile& input, std::uint64_t dataSize, const std::filesystem::path& output,
                     const ConvOptions& options);
}  // namespace detail

}  // namespace sorvane
