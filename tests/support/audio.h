// Reading WAV files back and comparing decoded sound with its source, by
// measures that tolerate a lossy codec.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bytes.h"

namespace testsupport {

struct WavFile {
    std::uint16_t formatTag = 0;
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint16_t bitsPerSample = 0;
    std::uint32_t channelMask = 0;
    std::uint32_t riffSize = 0;
    std::uint32_t declaredDataSize = 0;
    std::vector<std::int16_t> samples;  // interleaved
    // Every chunk but "fmt " and "data", in order, with its id.
    std::vector<std::pair<std::string, Bytes>> otherChunks;
    bool dataWasLast = false;

    std::size_t frames() const { return channels ? samples.size() / channels : 0; }
    std::int16_t at(std::size_t frame, std::size_t channel) const { return samples[frame * channels + channel]; }
};

// Walks the chunks as a reader would; throws on anything malformed.
inline WavFile parseWav(const Bytes& bytes)
{
    auto le16 = [&](std::size_t at) { return static_cast<std::uint16_t>(bytes.at(at) | bytes.at(at + 1) << 8); };
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        throw std::runtime_error("not a RIFF/WAVE file");
    WavFile wav;
    wav.riffSize = le32At(bytes, 4);
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                             bytes.begin() + static_cast<std::ptrdiff_t>(at + 4));
        const std::uint32_t size = le32At(bytes, at + 4);
        const std::size_t body = at + 8;
        if (body + size > bytes.size())
            throw std::runtime_error("chunk '" + id + "' runs past the end");
        if (id == "fmt ") {
            wav.formatTag = le16(body);
            wav.channels = le16(body + 2);
            wav.sampleRate = le32At(bytes, body + 4);
            wav.bitsPerSample = le16(body + 14);
            if (wav.formatTag == 0xFFFE)
                wav.channelMask = le32At(bytes, body + 20);
        } else if (id == "data") {
            wav.declaredDataSize = size;
            wav.samples.resize(size / 2);
            if (!wav.samples.empty())
                std::memcpy(wav.samples.data(), bytes.data() + body, wav.samples.size() * 2);
        } else {
            wav.otherChunks.emplace_back(id, Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(body),
                                                   bytes.begin() + static_cast<std::ptrdiff_t>(body + size)));
        }
        wav.dataWasLast = id == "data";
        at = body + size + (size & 1);
    }
    return wav;
}

inline WavFile readWav(const std::filesystem::path& path) { return parseWav(readFile(path)); }

// The samples as the data chunk holds them: 16-bit little-endian, interleaved.
inline Bytes sampleBytes(const WavFile& wav)
{
    Bytes bytes(wav.samples.size() * 2);
    std::memcpy(bytes.data(), wav.samples.data(), bytes.size());
    return bytes;
}

// Whether the file at `path` begins as a FLAC stream does.
inline bool isFlacFile(const std::filesystem::path& path)
{
    const Bytes bytes = readFile(path);
    return bytes.size() > 4 && Bytes(bytes.begin(), bytes.begin() + 4) == Bytes{'f', 'L', 'a', 'C'};
}

// Signal-to-noise ratio in dB of `decoded`'s channel against `source`'s,
// with the decoded sound `lag` frames later than the source.
inline double snrDb(const WavFile& source, const WavFile& decoded, std::size_t channel, std::size_t lag)
{
    double signal = 0, noise = 0;
    for (std::size_t i = 0; i < source.frames() && i + lag < decoded.frames(); ++i) {
        const double s = source.at(i, channel), d = decoded.at(i + lag, channel);
        signal += s * s;
        noise += (s - d) * (s - d);
    }
    return noise == 0 ? 1e9 : 10 * std::log10(signal / noise);
}

// The delay the encoder and decoder added to one channel: the lag, up to
// `maxLag` frames, at which the decoded channel best matches the source's
// over its whole length (every 64th frame, which is plenty for a tone).
// Channels may come out with delays of their own.
inline std::size_t bestLag(const WavFile& source, const WavFile& decoded, std::size_t channel, std::size_t maxLag)
{
    std::size_t best = 0;
    double bestError = INFINITY;
    for (std::size_t lag = 0; lag <= maxLag; ++lag) {
        double error = 0;
        for (std::size_t i = 0; i < source.frames() && i + lag < decoded.frames(); i += 64) {
            const double e = double(source.at(i, channel)) - decoded.at(i + lag, channel);
            error += e * e;
        }
        if (error < bestError) {
            bestError = error;
            best = lag;
        }
    }
    return best;
}

}  // namespace testsupport
