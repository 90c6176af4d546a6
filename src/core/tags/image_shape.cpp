/*
 * Reads an image's width, height and bits per pixel from its PNG or JPEG header without decoding
 * it; data of another kind, or cut too short, gives a default ImageShape.
 */
#include "tags/image_shape.h"

#include <algorithm>

#include "bytes/endian.h"

namespace sorvane {

ImageShape imageShapeOf(const std::vector<std::uint8_t>& data)
{
    const std::uint8_t* p = data.data();
    static constexpr std::uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (data.size() >= 26 && std::equal(kPng, kPng + 8, data.begin())) {
        static constexpr std::uint32_t kSamplesPerPixel[7] = {1, 0, 3, 1, 2, 0, 4};
        const std::uint8_t colourType = data[25];
        const std::uint32_t samples = colourType < 7 ? kSamplesPerPixel[colourType] : 0;
        // A palette image counts as 24 bits because its palette entries are 8-bit RGB; 8-bit RGBA
        // gives 8 * 4 = 32.
        return {bytes::be32(p + 16), bytes::be32(p + 20), colourType == 3 ? 24u : data[24] * samples};
    }
    if (data.size() >= 4 && data[0] == 0xFF && data[1] == 0xD8) {
        for (std::size_t at = 2; at + 9 < data.size();) {
            if (data[at] != 0xFF)
                break;
            const std::uint8_t marker = data[at + 1];
            const bool startOfFrame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
            if (startOfFrame)
                return {bytes::be16(p + at + 7), bytes::be16(p + at + 5), static_cast<std::uint32_t>(data[at + 4]) * data[at + 9]};
            // The length counts its own two bytes but not the marker's: a segment at 2 with length
            // 16 leads to 20.
            at += 2 + std::size_t{bytes::be16(p + at + 2)};
        }
    }
    return {};
}

}  // namespace sorvane
