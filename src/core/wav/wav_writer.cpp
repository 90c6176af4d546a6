#include "wav/wav_writer.h"

#include <array>

namespace sorvane::wav {

namespace {

using ChunkId = std::array<char, 4>;
constexpr ChunkId kRiffId{'R', 'I', 'F', 'F'};
constexpr ChunkId kWaveId{'W', 'A', 'V', 'E'};
constexpr ChunkId kFmtId{'f', 'm', 't', ' '};
constexpr ChunkId kDataId{'d', 'a', 't', 'a'};

constexpr std::uint16_t kFormatTagPcm = 0x0001;
constexpr std::uint16_t kFormatTagExtensible = 0xFFFE;
constexpr std::uint32_t kPcmFmtSize = 16;
// The extension: cbSize's 22 bytes of valid bits, channel mask and sub-format.
constexpr std::uint16_t kExtensionSize = 22;
constexpr std::uint32_t kExtensibleFmtSize = kPcmFmtSize + 2 + kExtensionSize;
// KSDATAFORMAT_SUBTYPE_PCM, 00000001-0000-0010-8000-00AA00389B71, as stored.
constexpr std::array<std::uint8_t, 16> kSubFormatPcm{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                     0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

class LittleEndianWriter {
public:
    explicit LittleEndianWriter(std::vector<std::uint8_t>& out) : out_(out) {}
    void id(const ChunkId& id)
    {
        for (char c : id)
            out_.push_back(static_cast<std::uint8_t>(c));
    }
    void le16(std::uint16_t v)
    {
        out_.push_back(static_cast<std::uint8_t>(v));
        out_.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    void le32(std::uint32_t v)
    {
        le16(static_cast<std::uint16_t>(v));
        le16(static_cast<std::uint16_t>(v >> 16));
    }
    void bytes(const std::array<std::uint8_t, 16>& b) { out_.insert(out_.end(), b.begin(), b.end()); }

private:
    std::vector<std::uint8_t>& out_;
};

}  // namespace

std::vector<std::uint8_t> makeHeader(const Format& format, std::uint32_t dataSize, std::uint32_t trailerSize)
{
    std::vector<std::uint8_t> header;
    header.reserve(static_cast<std::size_t>(format.headerSize()));
    LittleEndianWriter w(header);
    const auto riffSize = static_cast<std::uint32_t>(format.headerSize() - 8 + dataSize + trailerSize);
    w.id(kRiffId);
    w.le32(riffSize);
    w.id(kWaveId);
    w.id(kFmtId);
    w.le32(format.extensible() ? kExtensibleFmtSize : kPcmFmtSize);
    w.le16(format.extensible() ? kFormatTagExtensible : kFormatTagPcm);
    w.le16(format.channels);
    w.le32(format.sampleRate);
    w.le32(format.byteRate());
    w.le16(format.blockAlign());
    w.le16(Format::kBitsPerSample);
    if (format.extensible()) {
        w.le16(kExtensionSize);
        w.le16(Format::kBitsPerSample);  // valid bits: all of them
        w.le32(format.channelMask);
        w.bytes(kSubFormatPcm);
    }
    w.id(kDataId);
    w.le32(dataSize);
    return header;
}

}  // namespace sorvane::wav
