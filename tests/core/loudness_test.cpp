// The loudness values: their texts (fixed widths, rounding, silence) and the
// meter on tones whose loudness BS.1770 fixes (a 1 kHz sine of amplitude A
// in both channels reads 20·log10(A) LUFS).
#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "convert/conv_to_wav.h"
#include "fixtures.h"
#include "loudness/loudness_meter.h"
#include "tags/gain_tags.h"

using sorvane::Loudness;
using sorvane::LoudnessMeter;

namespace {

// `seconds` of a stereo 1 kHz sine at 44.1 kHz whose loudness is `lufs`, as 16-bit little-endian samples.
std::vector<std::uint8_t> tone(double lufs, double seconds)
{
    const double amplitude = std::pow(10.0, lufs / 20.0) * 32767;
    std::vector<std::uint8_t> bytes;
    const auto frames = static_cast<std::size_t>(seconds * 44100);
    for (std::size_t i = 0; i < frames; ++i) {
        const auto sample = static_cast<std::int16_t>(std::lround(amplitude * std::sin(2 * std::numbers::pi * 1000 * static_cast<double>(i) / 44100.0)));
        for (int channel = 0; channel < 2; ++channel) {
            bytes.push_back(static_cast<std::uint8_t>(sample & 0xFF));
            bytes.push_back(static_cast<std::uint8_t>((sample >> 8) & 0xFF));
        }
    }
    return bytes;
}

}  // namespace

TEST(GainTexts, HaveFixedWidthsAndRoundAsPlayersReadThem)
{
    struct Case {
        double lufs, peak;
        const char *gain, *peakText, *r128;
    };
    const Case cases[] = {
        {-10.77, 0.98852544, "-7.230 dB", "0.988525", "-03131"},  // 256 * (-23 + 10.77) = -3130.9
        {-30.34, 0.031, "+12.34 dB", "0.031000", "001879"},        // two decimals from 10 dB up
        {-27.9996, 0.1, "+10.00 dB", "0.100000", "001280"},        // 9.9996 rounds to 10: two decimals
        {-18.0, 1.4, "+0.000 dB", "1.400000", "-01280"},           // true peaks pass full scale
        {-200.0, 0.0, "+99.99 dB", "0.000000", "032767"},          // held to what the widths take
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lufs);
        const Loudness loudness{c.lufs, c.peak};
        EXPECT_EQ(sorvane::gains::replayGainText(loudness), c.gain);
        EXPECT_EQ(sorvane::gains::peakText(loudness), c.peakText);
        EXPECT_EQ(sorvane::gains::r128Text(loudness), c.r128);
        EXPECT_EQ(sorvane::gains::soundCheckText(loudness).size(), sorvane::gains::kSoundCheckWidth);
    }
    // Silence has nothing to level: no gain, whatever the references.
    const Loudness silence;
    EXPECT_TRUE(silence.silent());
    EXPECT_EQ(sorvane::gains::replayGainText(silence), "+0.000 dB");
    EXPECT_EQ(sorvane::gains::r128Text(silence), "000000");
    // Sound Check's words: 1000 and 2500 at no gain, the peak as a 16-bit sample.
    EXPECT_EQ(sorvane::gains::soundCheckText({-18.0, 0.5}),
              " 000003E8 000003E8 000009C4 000009C4 00000000 00000000 00004000 00004000 00000000 00000000");
}

TEST(LoudnessMeter, MeasuresTonesAndAnAlbumTogether)
{
    const double levels[] = {-30, -20, -14};
    std::vector<std::unique_ptr<LoudnessMeter>> meters;
    for (const double level : levels) {
        SCOPED_TRACE(level);
        auto meter = std::make_unique<LoudnessMeter>();
        ASSERT_TRUE(meter->start({2, 44100, 0}));
        const std::vector<std::uint8_t> samples = tone(level, 3);
        // In uneven pieces, one of them not on a 16-bit boundary.
        ASSERT_TRUE(meter->add(samples.data(), 4 * 1001));
        std::vector<std::uint8_t> shifted(samples.size() - 4 * 1001 + 1);
        std::copy(samples.begin() + 4 * 1001, samples.end(), shifted.begin() + 1);
        ASSERT_TRUE(meter->add(shifted.data() + 1, shifted.size() - 1));
        const Loudness measured = meter->loudness();
        EXPECT_NEAR(measured.lufs, level, 0.05);
        EXPECT_NEAR(measured.peak, std::pow(10.0, level / 20.0), 0.005 * std::pow(10.0, level / 20.0));
        meters.push_back(std::move(meter));
    }
    // The album's: the -30 LUFS file falls under the relative gate (10 LU
    // below the ungated loudness), so the album is the other two's energy
    // mean, 10·log10((10^-2 + 10^-1.4) / 2); its peak is the loudest file's.
    const std::vector<const LoudnessMeter*> album{meters[0].get(), meters[1].get(), meters[2].get()};
    const Loudness together = LoudnessMeter::together(album);
    EXPECT_NEAR(together.lufs, 10 * std::log10((std::pow(10.0, -2.0) + std::pow(10.0, -1.4)) / 2), 0.05);
    EXPECT_NEAR(together.peak, std::pow(10.0, -14 / 20.0), 0.005);

    LoudnessMeter silent;
    ASSERT_TRUE(silent.start({2, 44100, 0}));
    const std::vector<std::uint8_t> zeros(4 * 44100, 0);
    ASSERT_TRUE(silent.add(zeros.data(), zeros.size()));
    EXPECT_TRUE(silent.loudness().silent());
    EXPECT_EQ(silent.loudness().peak, 0.0);
}

// A file of silence has no gain to give: its values say to leave the volume
// as it is, and its result says so where the values were asked for; without
// values, or with the values a format has by default, nothing does.
TEST(LoudnessValues, ASilentFileGetsNoGainAndItsResultSaysWhy)
{
    testsupport::TempDir dir;
    testsupport::writeFile(dir / "silence.oma", testsupport::omaFile(testsupport::Bytes(4 * 44100 * 2, 0)));
    sorvane::ConvOptions options;
    options.format = sorvane::OutputFormat::Flac;
    EXPECT_EQ(sorvane::convertOma(dir / "silence.oma", dir / "plain.flac", options), sorvane::ConvResult{});
    options.gains = sorvane::GainMode::Track;
    EXPECT_EQ(sorvane::convertOma(dir / "silence.oma", dir / "silence.flac", options),
              (sorvane::ConvResult{sorvane::ConvOutcome::Done, sorvane::ConvDetail::Silent}));
    const testsupport::Bytes written = testsupport::readFile(dir / "silence.flac");
    const std::string text(written.begin(), written.end());
    EXPECT_NE(text.find("REPLAYGAIN_TRACK_GAIN=+0.000 dB"), std::string::npos);
    EXPECT_NE(text.find("REPLAYGAIN_TRACK_PEAK=0.000000"), std::string::npos);
    // A sound, however quiet, is measured.
    testsupport::writeFile(dir / "tone.oma", testsupport::omaFile(testsupport::cdTone(-40)));
    EXPECT_EQ(sorvane::convertOma(dir / "tone.oma", dir / "tone.flac", options), sorvane::ConvResult{});
    // A sound shorter than one measuring block (400 ms) is no silence: too short to measure, and said so.
    const testsupport::Bytes tone = testsupport::cdTone(-21, 1);
    testsupport::writeFile(dir / "short.oma",
                           testsupport::omaFile(testsupport::Bytes(tone.begin(), tone.begin() + 4 * 44100 * 3 / 10)));
    const sorvane::ConvResult tooShort = sorvane::convertOma(dir / "short.oma", dir / "short.flac", options);
    EXPECT_EQ(tooShort, (sorvane::ConvResult{sorvane::ConvOutcome::Done, sorvane::ConvDetail::TooShortToMeasure}));
    EXPECT_EQ(sorvane::detailText(tooShort), "短すぎて音量を測れないため、音量をそろえる値は 0 dB（変えない）にしました");
    testsupport::writeFile(dir / "short-silence.oma", testsupport::omaFile(testsupport::Bytes(4 * 44100 * 3 / 10, 0)));
    EXPECT_EQ(sorvane::convertOma(dir / "short-silence.oma", dir / "short-silence.flac", options),
              (sorvane::ConvResult{sorvane::ConvOutcome::Done, sorvane::ConvDetail::Silent}));
    options.gainsAsked = false;
    for (const char* quiet : {"silence", "short"}) {
        SCOPED_TRACE(quiet);
        const std::filesystem::path byDefault = dir / (std::string(quiet) + "-by-default.flac");
        EXPECT_EQ(sorvane::convertOma(dir / (std::string(quiet) + ".oma"), byDefault, options), sorvane::ConvResult{});
        EXPECT_EQ(testsupport::readFile(byDefault), testsupport::readFile(dir / (std::string(quiet) + ".flac")))
            << "the same values, said or not";
    }
}
