// The OMA container: where the EA3 header is, what it says, and where the
// sound starts. This is the one place that knows the OMA layout.
//
// An OMA file is an optional ea3 tag (the ID3v2 layout with the magic "ea3"),
// then a 96-byte EA3 header naming the codec, then the payload.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <optional>

#include "result/conv_result.h"
#include "tags/tags.h"

namespace sorvane::platform {
class InputFile;
}

namespace sorvane::oma {

// The codec ids of the EA3 header's byte 32.
enum CodecId : int {
    kAtrac3 = 0,
    kAtrac3Plus = 1,
    kMp3 = 3,
    kLinearPcm = 4,
    kWma = 5,
    kAtrac3PlusLossless = 33,  // ATRAC Advanced Lossless over an ATRAC3plus core
    kAtrac3Lossless = 34,      // ATRAC Advanced Lossless over an ATRAC3 core
};

// The original fixed layout: a 1,024-byte tag, the header at 1,024 and
// linear PCM from here on.
inline constexpr std::uint64_t kPayloadOffset = 1120;
inline constexpr std::uint64_t kHeaderSize = 96;

// How the payload is to be turned into samples.
enum class PayloadKind {
    CdPcm,       // 16-bit big-endian stereo at 44.1 kHz: swapped byte for byte
    Compressed,  // ATRAC3, ATRAC3plus, MP3 or an ATRAC Advanced Lossless core: decoded
};

struct Layout {
    // NotConvertible with a detail when the file cannot be converted.
    ConvResult problem;
    PayloadKind kind = PayloadKind::CdPcm;
    int codecId = kLinearPcm;
    std::uint64_t payloadOffset = kPayloadOffset;

    bool readable() const { return problem.outcome == ConvOutcome::Done; }
    // Where the EA3 header begins, and so where the tag in front of it ends.
    std::uint64_t headerOffset() const { return payloadOffset - kHeaderSize; }
};

// Reads the tag's extent and the EA3 header of `input`. Reads only what it
// needs and never past the file's end.
Layout readLayout(platform::InputFile& input);

// The extensions OMA files go by, in lower case: ".oma", and ".aa3" and
// ".omg" from older software, the same format.
inline constexpr std::string_view kFileExtensions[] = {".oma", ".aa3", ".omg"};

// Whether a file's name ends as OMA files' names do, in any case.
bool hasOmaExtension(const std::filesystem::path& file);

// The titles and the rest of the file's ea3 tag, as far as they can be read.
// Reads nothing outside the tag, nor at or past `tagEnd` (where the EA3
// header begins: see Layout::headerOffset), and gives empty tags for a file
// without one, or with one that cannot be read.
Tags readTags(platform::InputFile& input, std::uint64_t tagEnd = UINT64_MAX);

}  // namespace sorvane::oma
