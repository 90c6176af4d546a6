/*
 * Builds in memory the bytes that precede a WAV file's samples, up to and including the data
 * chunk's size. Fields are appended in file order, and their total must equal format.headerSize(),
 * because the RIFF size is computed from that and not from the bytes appended.
 */
#include "output/wav.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "bytes/endian.h"

namespace sorvane::wav {

namespace {

constexpr std::string_view kRiffId = "RIFF";
constexpr std::string_view kWaveId = "WAVE";
// Chunk ids are four bytes, so the trailing space belongs to this one.
constexpr std::string_view kFmtId = "fmt ";
constexpr std::string_view kDataId = "data";

constexpr std::uint16_t kFormatTagPcm = 0x0001;
constexpr std::uint16_t kFormatTagExtensible = 0xFFFE;
constexpr std::uint32_t kPcmFmtSize = 16;
// The extension: cbSize's 22 bytes of valid bits, channel mask and sub-format.
constexpr std::uint16_t kExtensionSize = 22;
// 16 + 2 + 22 = 40; the 2 is the cbSize field, which doesn't count itself.
constexpr std::uint32_t kExtensibleFmtSize = kPcmFmtSize + 2 + kExtensionSize;
// KSDATAFORMAT_SUBTYPE_PCM, 00000001-0000-0010-8000-00AA00389B71, as stored.
constexpr std::array<std::uint8_t, 16> kSubFormatPcm{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                     0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

}  // namespace

std::vector<std::uint8_t> makeHeader(const Format& format, std::uint32_t dataSize, std::uint32_t trailerSize)
{
    std::vector<std::uint8_t> header;
    header.reserve(static_cast<std::size_t>(format.headerSize()));
    // Leaves out the RIFF id and this field: stereo with 400 data bytes and no trailer gives 44 -
    // 8 + 400 = 436. The sum is 64-bit, but the cast would silently wrap if dataSize exceeded
    // maxDataSize(trailerSize).
    const auto riffSize = static_cast<std::uint32_t>(format.headerSize() - 8 + dataSize + trailerSize);
    bytes::appendText(header, kRiffId);
    bytes::appendLe32(header, riffSize);
    bytes::appendText(header, kWaveId);
    bytes::appendText(header, kFmtId);
    bytes::appendLe32(header, format.extensible() ? kExtensibleFmtSize : kPcmFmtSize);
    bytes::appendLe16(header, format.extensible() ? kFormatTagExtensible : kFormatTagPcm);
    bytes::appendLe16(header, format.channels);
    bytes::appendLe32(header, format.sampleRate);
    bytes::appendLe32(header, format.byteRate());
    bytes::appendLe16(header, format.blockAlign());
    bytes::appendLe16(header, Format::kBitsPerSample);
    // These 24 bytes are the difference between the 44-byte and 68-byte headers.
    if (format.extensible()) {
        bytes::appendLe16(header, kExtensionSize);
        bytes::appendLe16(header, Format::kBitsPerSample);  // valid bits: all of them
        bytes::appendLe32(header, format.channelMask);
        header.insert(header.end(), kSubFormatPcm.begin(), kSubFormatPcm.end());
    }
    bytes::appendText(header, kDataId);
    // Excludes the trailer, whose chunks follow the samples. Whole 16-bit frames keep this even,
    // so no pad byte is needed.
    bytes::appendLe32(header, dataSize);
    return header;
}

}  // namespace sorvane::wav
