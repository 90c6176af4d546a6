// The linear PCM byte loop: the payload read, its 16-bit samples swapped to
// little-endian, and written, with the reading and the writing overlapped.
#pragma once

#include <cstdint>

#include "convert/conv_options.h"
#include "result/conv_result.h"

namespace sorvane {

namespace platform {
class InputFile;
class TempOutput;
}  // namespace platform

// Copies `dataSize` bytes (whole frames) of payload from `in` at `offset` to
// `out`, swapped: Done, ReadFailed, WriteFailed or Cancelled.
ConvOutcome copySwapped(platform::InputFile& in, std::uint64_t offset, platform::TempOutput& out,
                        std::uint64_t dataSize, const ConvOptions& options);

}  // namespace sorvane
