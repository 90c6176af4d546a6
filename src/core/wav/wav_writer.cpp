/*
 * Builds the byte header of a WAV file and judges whether a file found on disk is complete.
 * makeHeader lays the fields down in file order through LittleEndianWriter, choosing the plain or
 * the extensible format chunk, and needs the sizes of the sound and of the chunks after it
 * beforehand. isWholeFile goes the other way: it reads the RIFF size, walks the chunks to the data
 * chunk and compares the sizes claimed there with the file's length.
 */
#include "wav/wav_writer.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/platform_file.h"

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
    // The RIFF size leaves out the eight bytes of its own id and size but counts the chunks after
    // the data: a 44-byte header, 1000 bytes of sound and a 100-byte trailer give 44 - 8 + 1000 +
    // 100 = 1136.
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

bool isWholeFile(platform::InputFile& file)
{
    std::array<std::uint8_t, 12> head{};
    const std::optional<std::size_t> got = file.readAt(head.data(), head.size(), 0);
    if (!got || file.size() == 0)
        return false;
    if (std::all_of(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(*got), [](std::uint8_t b) { return b == 0; }))
        return false;  // what a power cut leaves of a file whose data never reached the disk
    // Another kind of file is taken as whole, since nothing here can measure it. Under twelve
    // bytes, one that begins like RIFF is a WAV cut short: "RI" gives false, "fLaC" true.
    if (*got < head.size() || std::memcmp(head.data(), "RIFF", 4) != 0 || std::memcmp(head.data() + 8, "WAVE", 4) != 0)
        return *got == head.size() || std::memcmp(head.data(), "RIFF", std::min<std::size_t>(*got, 4)) != 0;
    auto little32 = [](const std::uint8_t* p) { return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24; };
    const std::uint64_t riffEnd = 8ull + little32(head.data() + 4);
    if (riffEnd > file.size())
        return false;
    // The chunks, to the data chunk.
    for (std::uint64_t at = 12; at + 8 <= riffEnd;) {
        std::array<std::uint8_t, 8> chunk{};
        if (file.readAt(chunk.data(), chunk.size(), at) != chunk.size())
            return false;
        const std::uint64_t size = little32(chunk.data() + 4);
        // A data size of zero passes only when the file ends right there; with bytes after it the
        // file counts as unfinished.
        if (std::memcmp(chunk.data(), "data", 4) == 0)
            return at + 8 + size <= file.size() && (size > 0 || at + 8 == file.size());
        // Skips the pad byte after an odd body: from 12, a body of 16 bytes leads to 36, one of 17
        // to 38.
        at += 8 + size + (size & 1);
    }
    return false;  // no data chunk: no sound
}

}  // namespace sorvane::wav
