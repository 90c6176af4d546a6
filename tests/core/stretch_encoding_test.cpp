// One file's lossless encoding in stretches on several threads: the file is
// the one a single thread writes, byte for byte, whatever the length, the
// channels and the frame numbers.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "output/audio_output.h"
#include "output/flac_encoder.h"

using namespace testsupport;
using sorvane::OutputFormat;
namespace fs = std::filesystem;

namespace {

// Full-scale noise, which compresses to more than its own size: every frame at the verbatim limit.
Bytes noise(std::size_t frames, std::uint16_t channels, std::uint32_t seed)
{
    Bytes samples(frames * channels * 2);
    std::uint32_t state = seed;
    for (std::uint8_t& byte : samples) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return samples;
}

// Sound that compresses as music does: a tone under noise, each channel its own.
Bytes music(std::size_t frames, std::uint16_t channels, std::uint32_t seed)
{
    Bytes samples;
    samples.reserve(frames * channels * 2);
    std::uint32_t state = seed;
    for (std::size_t i = 0; i < frames; ++i)
        for (std::uint16_t ch = 0; ch < channels; ++ch) {
            state = state * 1664525u + 1013904223u;
            const double tone = 6000.0 * std::sin(static_cast<double>(i) * (0.031 + 0.007 * ch));
            const auto value = static_cast<std::int16_t>(tone + static_cast<double>(static_cast<std::int32_t>(state >> 16) - 32768) / 16.0);
            samples.push_back(static_cast<std::uint8_t>(value));
            samples.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(value) >> 8));
        }
    return samples;
}

// The file `format` makes of `samples`, encoded on `threads` threads and given in uneven pieces.
Bytes encoded(OutputFormat format, const sorvane::wav::Format& pcm, const Bytes& samples, unsigned threads, const fs::path& path)
{
    {
        sorvane::output::OutputFile out(path);
        const sorvane::Tags none;
        const auto sink = sorvane::output::makeAudioOutput(format, sorvane::kDefaultQuality, out, none, threads);
        EXPECT_TRUE(sink->start(pcm, samples.size() / pcm.blockAlign()));
        const std::size_t piece = 7919 * pcm.blockAlign();
        for (std::size_t at = 0; at < samples.size(); at += piece)
            EXPECT_TRUE(sink->write(samples.data() + at, std::min(piece, samples.size() - at)));
        EXPECT_TRUE(sink->finish());
        EXPECT_TRUE(out.commit({}, false));
    }
    return readFile(path);
}

}  // namespace

TEST(EncodingInStretches, FlacAndAppleLosslessAreTheOneThreadFilesByteForByte)
{
    struct Case {
        const char* name;
        std::uint16_t channels;
        std::uint32_t rate;
        std::size_t frames;
        bool fullScaleNoise = false;
    };
    const Case cases[] = {
        {"less than one frame", 2, 44100, 1000},
        // Frames the encoder weighs against the verbatim limit of a whole block, whatever their own length.
        {"full-scale noise, one short frame", 2, 44100, 46, true},
        {"full-scale noise, one whole frame", 2, 44100, 4096, true},
        {"full-scale noise, stretches and a short last frame", 2, 44100, 3 * 16 * 4096 + 46, true},
        {"one stretch exactly", 2, 44100, 32 * 4096},
        {"stretches and a last frame cut short", 2, 44100, 5 * 32 * 4096 + 1234},
        // Frames of 576 samples at 8 kHz: numbers past 127 and 2047 take more bytes than the threads' own.
        {"mono at 8 kHz, past frame 2048", 1, 8000, 2100 * 576},
        {"six channels", 6, 48000, 3 * 32 * 4096 + 77},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const Bytes samples = c.fullScaleNoise ? noise(c.frames, c.channels, 7)
                                               : music(c.frames, c.channels, static_cast<std::uint32_t>(c.frames));
        const sorvane::wav::Format pcm{c.channels, c.rate};
        for (const OutputFormat format : {OutputFormat::Flac, OutputFormat::Alac}) {
            SCOPED_TRACE(std::string(c.name) + (format == OutputFormat::Flac ? ", FLAC" : ", Apple Lossless"));
            const Bytes alone = encoded(format, pcm, samples, 1, dir / "one");
            ASSERT_GT(alone.size(), 100u);
            for (const unsigned threads : {2u, 3u})
                EXPECT_TRUE(encoded(format, pcm, samples, threads, dir / "many") == alone) << threads << " threads";
        }
    }
}

// A compressed frame of exactly the size past which the encoder writes a
// frame verbatim instead, made by a thread that numbered it 0: given the
// number 200, which takes a byte more, it is past that size, and comes out
// as the verbatim frame the encoder writes there when it numbers it so.
TEST(EncodingInStretches, AFrameNumberedPastTheEncodersLimitIsTheEncodersVerbatimFrame)
{
    constexpr std::size_t kFrame = 576;  // libavcodec's block at 8 kHz
    constexpr std::size_t kLimit = 2 * kFrame + 21;  // its largest compressed mono frame
    const sorvane::wav::Format pcm{1, 8000};
    auto encodeAlone = [&](const std::vector<std::int16_t>& samples) {
        std::vector<Bytes> frames;
        sorvane::flac::Encoder encoder;
        EXPECT_TRUE(encoder.open(pcm));
        const auto keep = [&](const std::uint8_t* frame, std::size_t size, std::uint32_t) {
            frames.emplace_back(frame, frame + size);
            return true;
        };
        EXPECT_TRUE(encoder.encode(reinterpret_cast<const std::uint8_t*>(samples.data()), samples.size() * 2, keep));
        EXPECT_TRUE(encoder.finish(keep));
        return frames;
    };
    // Noise loud enough to compress to about its own size: the loudness
    // that makes a frame of exactly the limit, found by halving.
    std::vector<std::int16_t> noise(kFrame);
    Bytes candidate;
    for (std::uint32_t seed = 1; seed < 40 && candidate.size() != kLimit; ++seed) {
        double quiet = 1000, loud = 32767;
        for (int step = 0; step < 40 && candidate.size() != kLimit; ++step) {
            const double level = (quiet + loud) / 2;
            std::uint32_t state = seed;
            for (std::int16_t& sample : noise) {
                state = state * 1664525u + 1013904223u;
                sample = static_cast<std::int16_t>(std::lround(level * (static_cast<double>(state >> 8) / 8388608.0 - 1.0)));
            }
            const std::vector<Bytes> frames = encodeAlone(noise);
            ASSERT_EQ(frames.size(), 1u);
            const bool verbatim = ((frames[0][6] >> 1) & 0x3F) == 1;  // after a 6-byte header at number 0
            (verbatim || frames[0].size() > kLimit ? loud : quiet) = level;
            if (!verbatim)
                candidate = frames[0];
        }
    }
    ASSERT_EQ(candidate.size(), kLimit) << "no frame of exactly the limit found";

    std::vector<std::int16_t> stream(200 * kFrame, 0);
    stream.insert(stream.end(), noise.begin(), noise.end());
    const std::vector<Bytes> frames = encodeAlone(stream);
    ASSERT_EQ(frames.size(), 201u);
    const Bytes& theEncoders = frames[200];
    ASSERT_EQ(((theEncoders[7] >> 1) & 0x3F), 1) << "the encoder itself wrote frame 200 verbatim";

    Bytes renumbered;
    ASSERT_TRUE(sorvane::flac::renumberFrame(candidate.data(), candidate.size(), 200, noise.data(), kFrame, 1, kFrame, renumbered));
    EXPECT_TRUE(renumbered == theEncoders);
}
