// The linear PCM byte loop: the payload read, its 16-bit samples swapped to
// little-endian, and written, with the reading and the writing overlapped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "convert/conv_options.h"
#include "result/conv_result.h"

namespace sorvane {

namespace platform {
class InputFile;
}  // namespace platform

// Where the swapped blocks go: a file, or an encoder. False stops the copy.
using BlockOut = std::function<bool(const std::uint8_t* data, std::size_t size)>;

// Copies `dataSize` bytes (whole frames) of payload from `in` at `offset` to
// `out`, swapped: Done, ReadFailed, WriteFailed (`out` said stop) or Cancelled.
ConvOutcome copySwapped(platform::InputFile& in, std::uint64_t offset, const BlockOut& out,
                        std::uint64_t dataSize, const ConvOptions& options);

}  // namespace sorvane
