// The size and colour depth of a PNG or JPEG picture, read from its header,
// which FLAC's picture blocks and MPEG-4 cover art record.
#pragma once

#include <cstdint>
#include <vector>

namespace sorvane {

struct ImageShape {
    std::uint32_t width = 0, height = 0, depth = 0;
};

// Zeros (which readers take as unknown) for anything but PNG and JPEG.
ImageShape imageShapeOf(const std::vector<std::uint8_t>& data);

}  // namespace sorvane
