/*
 * Decodes the bit fields of a four-byte MPEG audio header by shifts and masks, and derives a
 * frame's length, duration and tag position from them. Nothing is kept between calls. The header
 * check comes first in each function that reads fields, because it rules out the values that would
 * index past the rate tables or divide by a wrong rate. Zero stands for "no answer" in the
 * lengths, durations and tag offsets.
 */
#include "mpeg/mpeg_audio.h"

#include <cstring>

namespace sorvane::mpeg {

bool isFrameHeader(const std::uint8_t* p, std::size_t size)
{
    if (size < 4 || p[0] != 0xFF || (p[1] & 0xE0) != 0xE0)
        return false;
    const int version = (p[1] >> 3) & 3;
    const int layerBits = (p[1] >> 1) & 3;
    // Refuses the reserved version 1, layer 0 and rate index 3, and bit rate index 15, which lies
    // past the 15-entry rows of kKbps.
    return version != 1 && layerBits != 0 && (p[2] >> 4) != 15 && ((p[2] >> 2) & 3) != 3;
}

bool isFrameHeaderStart(const std::uint8_t* p, std::size_t size)
{
    // With one byte only 0xFF can be tested; the reserved values are not looked at even when the
    // third byte is there.
    return size > 0 && size < 4 && p[0] == 0xFF && (size < 2 || (p[1] & 0xE0) == 0xE0);
}

std::size_t frameLength(const std::uint8_t* p, std::size_t size)
{
    if (!isFrameHeader(p, size))
        return 0;
    const int version = (p[1] >> 3) & 3;  // 0: MPEG 2.5, 2: MPEG 2, 3: MPEG 1
    // The layer bits count downwards: 3 is layer I, 1 is layer III.
    const int layer = 4 - ((p[1] >> 1) & 3);
    const int bitrateIndex = p[2] >> 4;
    const int rateIndex = (p[2] >> 2) & 3;
    const int padding = (p[2] >> 1) & 1;
    if (bitrateIndex == 0)
        return 0;
    static constexpr int kKbps[2][3][15] = {
        {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
        {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
    static constexpr int kMpeg1Rates[3] = {44100, 48000, 32000};
    const int lowRate = version == 3 ? 0 : 1;  // MPEG 2 and 2.5: half the rates, fewer samples
    // Each step down in version halves the rate: 44100, 22050, 11025.
    const int sampleRate = kMpeg1Rates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    const int bitsPerSecond = kKbps[lowRate][layer - 1][bitrateIndex] * 1000;
    switch (layer) {
    case 1: return static_cast<std::size_t>((12 * bitsPerSecond / sampleRate + padding) * 4);
    case 2: return static_cast<std::size_t>(144 * bitsPerSecond / sampleRate + padding);
    // The shift halves the length for the lower rates' 576-sample frames: 128 kbit/s at 44100 Hz
    // gives 417 bytes, 64 kbit/s at 22050 Hz gives 208.
    default: return static_cast<std::size_t>(144 * bitsPerSecond / (sampleRate << lowRate) + padding);
    }
}

double frameSeconds(const std::uint8_t* p, std::size_t size)
{
    if (!isFrameHeader(p, size))
        return 0;
    const int version = (p[1] >> 3) & 3;  // 0: MPEG 2.5, 2: MPEG 2, 3: MPEG 1
    const int layer = 4 - ((p[1] >> 1) & 3);
    static constexpr int kMpeg1Rates[3] = {44100, 48000, 32000};
    const int sampleRate = kMpeg1Rates[(p[2] >> 2) & 3] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    // Layer I: 384 samples a frame; II: 1152; III: 1152, or 576 at the lower rates.
    const int samples = layer == 1 ? 384 : layer == 2 || version == 3 ? 1152 : 576;
    return double(samples) / sampleRate;
}

std::size_t frameStart(const std::uint8_t* p, std::size_t size)
{
    if (isFrameHeader(p, size))
        return 0;
    // A header past the first byte counts only if its declared length reaches the packet's end
    // exactly, so chance sync bits inside a tag are passed over, and so is a free-format frame,
    // whose length is 0.
    for (std::size_t at = 1; at + 4 <= size; ++at)
        if (isFrameHeader(p + at, size - at) && frameLength(p + at, size - at) == size - at)
            return at;
    return size;
}

std::size_t infoTagOffset(const std::uint8_t* p, std::size_t size)
{
    if (!isFrameHeader(p, size) || ((p[1] >> 1) & 3) != 1)  // layer III only
        return 0;
    const bool mpeg1 = ((p[1] >> 3) & 3) == 3;
    const bool mono = (p[3] >> 6) == 3;
    // Xing and Info follow the frame's side information.
    const std::size_t at = 4 + (mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17));
    const bool tagged = at + 4 <= size && (std::memcmp(p + at, "Xing", 4) == 0 || std::memcmp(p + at, "Info", 4) == 0);
    // 0 is free to mean "none", since the smallest real offset is 13 (low rate, mono: 4 + 9).
    return tagged ? at : 0;
}

bool isInfoFrame(const std::uint8_t* p, std::size_t size)
{
    // VBRI always sits 32 bytes after the header.
    const bool vbri = isFrameHeader(p, size) && ((p[1] >> 1) & 3) == 1 && 36 + 4 <= size &&
                      std::memcmp(p + 36, "VBRI", 4) == 0;
    return infoTagOffset(p, size) != 0 || vbri;
}

}  // namespace sorvane::mpeg
