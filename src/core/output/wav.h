// The RIFF/WAVE files Sorvane writes: 16-bit PCM at any rate and channel
// count. This is the one place that knows the WAV layout.
#pragma once

#include <cstdint>
#include <vector>

namespace sorvane::wav {

// What the samples are. Only 16-bit samples are written.
struct Format {
    std::uint16_t channels = 2;
    std::uint32_t sampleRate = 44100;
    // Speaker positions (WAVE_FORMAT_EXTENSIBLE's dwChannelMask), used for
    // more than two channels; 0 leaves them unassigned.
    std::uint32_t channelMask = 0;

    static constexpr std::uint16_t kBitsPerSample = 16;
    constexpr std::uint16_t blockAlign() const
    {
        return static_cast<std::uint16_t>(channels * (kBitsPerSample / 8));
    }
    constexpr std::uint32_t byteRate() const { return sampleRate * blockAlign(); }
    // Mono and stereo files get the plain PCM header that every reader
    // knows; more channels need WAVE_FORMAT_EXTENSIBLE to say where each goes.
    constexpr bool extensible() const { return channels > 2; }
    constexpr std::uint64_t headerSize() const { return extensible() ? 68 : 44; }
    // The largest data chunk whose RIFF size (header - 8 + data + the chunks
    // after it) still fits 32 bits, rounded down to whole frames.
    constexpr std::uint64_t maxDataSize(std::uint64_t trailerSize = 0) const
    {
        const std::uint64_t room = 0xFFFF'FFFFull - (headerSize() - 8);
        return trailerSize > room ? 0 : (room - trailerSize) / blockAlign() * blockAlign();
    }
};

// The format of an OMA file's linear PCM: 16-bit stereo at 44.1 kHz.
inline constexpr Format kCdFormat{};
inline constexpr std::uint64_t kHeaderSize = kCdFormat.headerSize();
inline constexpr std::uint32_t kBlockAlign = kCdFormat.blockAlign();
inline constexpr std::uint64_t kMaxDataSize = kCdFormat.maxDataSize();

// The header that goes before `dataSize` bytes of samples, which are followed
// by `trailerSize` bytes of further chunks. `dataSize` must be whole frames
// and at most format.maxDataSize(trailerSize).
std::vector<std::uint8_t> makeHeader(const Format& format, std::uint32_t dataSize, std::uint32_t trailerSize = 0);

}  // namespace sorvane::wav
