// Test fixtures: a fresh folder per test, files in it, OMA inputs.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include <stdlib.h>

#include "bytes.h"
#include "convert/conv_to_wav.h"
#include "texts/result_texts.h"

namespace testsupport {


class TempDir {
public:
    explicit TempDir(const std::filesystem::path& under = std::filesystem::temp_directory_path())
    {
        std::string pattern = (under / "sorvane-test-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    // A folder in memory (/dev/shm) where there is one, else the usual: its
    // files are durable at once, so a batch names each output as soon as it
    // is converted, however long the disk takes for other writers' data.
    static std::filesystem::path inMemory()
    {
        std::error_code error;
        return std::filesystem::is_directory("/dev/shm", error) ? std::filesystem::path("/dev/shm")
                                                                 : std::filesystem::temp_directory_path();
    }

    // Names of everything in the folder, to see that nothing stray was left.
    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::filesystem::path path_;
};

// Where the original layout's EA3 header keeps its encryption id.
inline constexpr std::size_t kFixedEncryptionAt = 1030;

// An OMA(PCM) file: the three signatures, the encryption id of a file that
// is not encrypted (0xFFFF), `filler` everywhere else in the 1120-byte
// header, then the payload.
inline Bytes omaFile(const Bytes& payload, std::uint8_t filler = 0xA5)
{
    // Made at its full size, the payload copied in: GCC 12 takes a vector's
    // growth by insert for a write past its end (-Warray-bounds, at -O2).
    Bytes file(1120 + payload.size(), filler);
    std::copy(payload.begin(), payload.end(), file.begin() + 1120);
    const std::uint8_t sig0[] = {0x65, 0x61, 0x33, 0x03};
    const std::uint8_t sig1[] = {0x45, 0x41, 0x33, 0x03};
    const std::uint8_t sig2[] = {0x04, 0x00, 0x29, 0x00};
    std::copy(std::begin(sig0), std::end(sig0), file.begin() + 0);
    std::copy(std::begin(sig1), std::end(sig1), file.begin() + 1024);
    std::copy(std::begin(sig2), std::end(sig2), file.begin() + 1056);
    file[kFixedEncryptionAt] = file[kFixedEncryptionAt + 1] = 0xFF;
    return file;
}

// OMA's linear PCM (16-bit big-endian, two channels) of a 1 kHz sine in
// both channels: its loudness is its level, `lufs`.
inline Bytes cdTone(double lufs, int seconds = 3)
{
    Bytes payload;
    const double amplitude = std::pow(10.0, lufs / 20.0) * 32767;
    for (int i = 0; i < seconds * 44100; ++i) {
        const auto sample = static_cast<std::uint16_t>(
            static_cast<std::int16_t>(std::lround(amplitude * std::sin(2 * std::numbers::pi * 1000 * i / 44100.0))));
        for (int channel = 0; channel < 2; ++channel) {
            payload.push_back(static_cast<std::uint8_t>(sample >> 8));
            payload.push_back(static_cast<std::uint8_t>(sample & 0xFF));
        }
    }
    return payload;
}

// An OMA file laid out as real ones are: an optional ea3 tag, the EA3
// header, the payload. The defaults give linear PCM behind no tag.
struct OmaLayout {
    std::size_t tagBytes = 0;  // the whole tag with its ten-byte header; 0: no tag
    bool tagFooter = false;    // the footer flag: ten more bytes after the tag
    std::uint8_t tagVersion = 3;
    std::uint8_t headerVersion = 3;
    std::uint16_t headerSize = 96;
    std::uint16_t encryption = 0xFFFF;
    std::uint8_t codec = 4;
    std::array<std::uint8_t, 3> codecParams{0x00, 0x29, 0x00};
};

inline Bytes omaFile(const OmaLayout& layout, const Bytes& payload)
{
    Bytes file;
    if (layout.tagBytes > 0) {
        const std::size_t size = layout.tagBytes - 10;  // synchsafe, seven bits a byte
        const std::uint8_t tagHeader[] = {'e', 'a', '3', layout.tagVersion, 0, static_cast<std::uint8_t>(layout.tagFooter ? 0x10 : 0),
                                          static_cast<std::uint8_t>(size >> 21 & 0x7F), static_cast<std::uint8_t>(size >> 14 & 0x7F),
                                          static_cast<std::uint8_t>(size >> 7 & 0x7F), static_cast<std::uint8_t>(size & 0x7F)};
        file.assign(std::max<std::size_t>(layout.tagBytes + (layout.tagFooter ? 10 : 0), sizeof tagHeader), 0);
        std::copy(std::begin(tagHeader), std::end(tagHeader), file.begin());
    }
    Bytes header(96, 0);
    header[0] = 'E';
    header[1] = 'A';
    header[2] = '3';
    header[3] = layout.headerVersion;
    header[4] = static_cast<std::uint8_t>(layout.headerSize >> 8);
    header[5] = static_cast<std::uint8_t>(layout.headerSize);
    header[6] = static_cast<std::uint8_t>(layout.encryption >> 8);
    header[7] = static_cast<std::uint8_t>(layout.encryption);
    header[32] = layout.codec;
    std::copy(layout.codecParams.begin(), layout.codecParams.end(), header.begin() + 33);
    file.insert(file.end(), header.begin(), header.end());
    file.insert(file.end(), payload.begin(), payload.end());
    return file;
}

// An OMA file around a bare MP3 stream (codec id 3), behind a tag of
// `tagBytes` (0: none).
inline Bytes omaAroundMp3Stream(const Bytes& stream, std::size_t tagBytes = 0)
{
    OmaLayout layout;
    layout.codec = 3;
    layout.codecParams = {0, 0, 0};
    layout.tagBytes = tagBytes;
    return omaFile(layout, stream);
}

// The sample files of tests/fixtures/oma (see the README there).
inline std::filesystem::path fixturePath(const std::string& name)
{
    return std::filesystem::path(SORVANE_FIXTURES_DIR) / "oma" / name;
}

// The ATRAC3 sample's frames (384 bytes each, codec parameters 00 20 30).
inline constexpr std::size_t kAtrac3FrameSize = 384;

// Whole ATRAC3 frames in the "BLK" blocks an ATRAC Advanced Lossless file
// carries its lossy core in.
inline Bytes lossyCoreBlocks(const Bytes& frames)
{
    Bytes blocks;
    for (std::size_t at = 0, n = 0; at + kAtrac3FrameSize <= frames.size(); at += kAtrac3FrameSize, ++n) {
        const Bytes head = {'B', 'L', 'K', 0, kAtrac3FrameSize >> 8, kAtrac3FrameSize & 0xFF, 0, 0,
                            static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                            static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
        blocks.insert(blocks.end(), head.begin(), head.end());
        blocks.insert(blocks.end(), 12, 0);
        blocks.insert(blocks.end(), frames.begin() + static_cast<std::ptrdiff_t>(at),
                      frames.begin() + static_cast<std::ptrdiff_t>(at + kAtrac3FrameSize));
    }
    return blocks;
}

inline sorvane::ConvOptions withBlockSize(std::size_t blockSize)
{
    sorvane::ConvOptions options;
    options.blockSize = blockSize;
    return options;
}

}  // namespace testsupport
