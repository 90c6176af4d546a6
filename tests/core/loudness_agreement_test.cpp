// Sorvane's loudness meter against libebur128, the reference implementation
// of EBU R 128 that players and scanners (loudgain, ffmpeg's ebur128 filter)
// share: the same integrated loudness within 0.01 LU and true peak within
// 0.05 dB, for one file and for an album, on signals that test each part of
// the measure (the K-weighting near Nyquist, the gates, the interpolator's
// peaks between samples, the channels' weights) and on every sample file.
#include "loudness/loudness_meter.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include <ebur128.h>
#include <gtest/gtest.h>

#include "audio.h"
#include "fixtures.h"

using sorvane::Loudness;
using sorvane::LoudnessMeter;
namespace fs = std::filesystem;

namespace {

// Builds test signals in memory, runs each through a LoudnessMeter and through libebur128, and
// compares the two readings. signals() supplies the list: generator functions that made() turns
// into 16-bit samples, then the sound decoded from sample files. The test feeds each signal to
// measureInPieces() and to a Reference, and expectAgreement() applies the same limits to single
// signals and to the album. Meters and references of the 44.1 kHz stereo signals are kept past
// their own turn, because the album is gated from the blocks they hold.
struct Signal {
    std::string name;
    sorvane::wav::Format format;
    std::vector<std::int16_t> samples;  // interleaved
};

// The clamp must come before the cast: 40000 becomes 32767, where the bare cast would wrap it to
// -25536.
std::int16_t clipped(double value)
{
    return static_cast<std::int16_t>(std::lround(std::clamp(value, -32768.0, 32767.0)));
}

// `seconds` of `frames(i, channel)` in full-scale units (1.0 is 32767).
Signal made(std::string name, std::uint16_t channels, std::uint32_t rate, double seconds,
            const std::function<double(std::size_t i, std::uint16_t channel)>& sample, std::uint32_t mask = 0)
{
    Signal signal{std::move(name), {channels, rate, mask}, {}};
    const auto frames = static_cast<std::size_t>(seconds * rate);
    signal.samples.reserve(frames * channels);
    // Frame by frame, channels in order: the noise generators keep state from call to call, so
    // another order would give other samples.
    for (std::size_t i = 0; i < frames; ++i)
        for (std::uint16_t c = 0; c < channels; ++c)
            signal.samples.push_back(clipped(32767.0 * sample(i, c)));
    return signal;
}

// Decibels to an amplitude factor: -20 gives 0.1, 0 gives 1.
double dbfs(double db) { return std::pow(10.0, db / 20.0); }

// The phase, in radians, is multiplied by the channel number: with 0.7, channel 0 starts at 0 and
// channel 1 at 0.7, so the two are sampled at different points of the wave.
std::function<double(std::size_t, std::uint16_t)> sine(double frequency, double rate, double db, double phase = 0)
{
    return [=](std::size_t i, std::uint16_t c) {
        return dbfs(db) * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i) / rate + phase * c);
    };
}

// White noise from a fixed seed, each channel its own; and pink noise (Paul Kellet's filter) from it.
std::function<double(std::size_t, std::uint16_t)> whiteNoise(double db)
{
    // Held by pointer so that the lambda can advance it though its captures are const, and so that
    // copies of the function carry on one sequence. The channels take turns drawing from it, which
    // is what makes their noise differ.
    auto state = std::make_shared<std::uint32_t>(12345);
    return [=](std::size_t, std::uint16_t) {
        *state = *state * 1664525u + 1013904223u;
        // The upper 24 bits, 0 to 16777215, become -1 up to just under 1. The low bits of such a
        // generator repeat soonest, so they are dropped.
        return dbfs(db) * (static_cast<double>(*state >> 8) / 8388608.0 - 1.0);
    };
}

std::function<double(std::size_t, std::uint16_t)> pinkNoise(double db)
{
    auto white = whiteNoise(0);
    // Seven filter memories for each of eight channels, so that one channel's past does not colour
    // another's. A ninth channel would share the first one's.
    auto b = std::make_shared<std::vector<double>>(7 * 8, 0.0);
    return [=](std::size_t i, std::uint16_t c) {
        double* s = b->data() + 7 * (c % 8);
        const double w = white(i, c);
        s[0] = 0.99886 * s[0] + w * 0.0555179;
        s[1] = 0.99332 * s[1] + w * 0.0750759;
        s[2] = 0.96900 * s[2] + w * 0.1538520;
        s[3] = 0.86650 * s[3] + w * 0.3104856;
        s[4] = 0.55000 * s[4] + w * 0.5329522;
        s[5] = -0.7616 * s[5] - w * 0.0168980;
        const double pink = s[0] + s[1] + s[2] + s[3] + s[4] + s[5] + s[6] + w * 0.5362;
        // Set after the sum, so that the sum takes this term from the channel's previous sample;
        // above it, the term would come from the current one.
        s[6] = w * 0.115926;
        return dbfs(db) * pink / 4.0;
    };
}

// Silence with bursts: the absolute gate drops the silence, the relative one the quiet bursts.
std::function<double(std::size_t, std::uint16_t)> bursts(double rate)
{
    return [=](std::size_t i, std::uint16_t c) {
        const double t = static_cast<double>(i) / rate;
        const int second = static_cast<int>(t);
        // A cycle of four seconds. The -68 dBFS burst reads just above the absolute gate's -70
        // LUFS, so it is left to the relative gate. At -200 dBFS the amplitude is about 0.000003
        // of a sample step, which rounds to true zeros.
        const double level = second % 4 == 0 ? -12 : second % 4 == 1 ? -40 : second % 4 == 2 ? -68 : -200;
        return dbfs(level) * std::sin(2 * std::numbers::pi * 997 * t + c);
    };
}

// libebur128's measure of the same samples, with the same channels' weights.
struct Reference {
    ebur128_state* state = nullptr;
    explicit Reference(const Signal& signal)
    {
        state = ebur128_init(signal.format.channels, signal.format.sampleRate, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
        if (signal.format.channels == 6 && signal.format.channelMask == 0x3F) {
            // Channel 3 is left out of the loudness, and the last two channels get the surround
            // weight.
            const int map[] = {EBUR128_LEFT, EBUR128_RIGHT, EBUR128_CENTER, EBUR128_UNUSED, EBUR128_LEFT_SURROUND,
                               EBUR128_RIGHT_SURROUND};
            for (unsigned ch = 0; ch < 6; ++ch)
                ebur128_set_channel(state, ch, map[ch]);
        } else {
            for (unsigned ch = 0; ch < signal.format.channels; ++ch)
                ebur128_set_channel(state, ch, ch == 0 ? EBUR128_LEFT : ch == 1 ? EBUR128_RIGHT : EBUR128_UNUSED);
        }
        // The library counts frames, not samples: 264600 stereo samples are 132300 frames.
        ebur128_add_frames_short(state, signal.samples.data(), signal.samples.size() / signal.format.channels);
    }
    ~Reference() { ebur128_destroy(&state); }
    // The state is freed once, by its one owner; a copy would free it again.
    Reference(const Reference&) = delete;
    Reference& operator=(const Reference&) = delete;

    Loudness loudness() const
    {
        Loudness measured;
        ebur128_loudness_global(state, &measured.lufs);
        // Peaks are taken from every channel, those marked unused too: in the 5.1 signal the
        // highest is channel 3's, which has no part in the loudness.
        for (unsigned ch = 0; ch < state->channels; ++ch) {
            double peak = 0;
            ebur128_true_peak(state, ch, &peak);
            measured.peak = std::max(measured.peak, peak);
        }
        return measured;
    }
};

// Returns nothing because ASSERT_TRUE needs a void function. Pieces run 1, 8, 57, 400, 2801 frames
// and so on, from 1 to 5003, so the loop always advances and each piece ends on a whole frame.
void measureInPieces(LoudnessMeter& meter, const Signal& signal)
{
    ASSERT_TRUE(meter.start(signal.format));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(signal.samples.data());
    const std::size_t frameBytes = 2u * signal.format.channels, size = signal.samples.size() * 2;
    // Pieces of uneven lengths, as a decoder gives them.
    for (std::size_t at = 0, piece = 1; at < size; piece = piece * 7 % 5003 + 1) {
        const std::size_t n = std::min(size - at, piece * frameBytes);
        ASSERT_TRUE(meter.add(bytes + at, n));
        at += n;
    }
}

void expectAgreement(const Loudness& ours, const Loudness& reference)
{
    if (std::isfinite(reference.lufs))
        EXPECT_NEAR(ours.lufs, reference.lufs, 0.01);
    else
        EXPECT_FALSE(std::isfinite(ours.lufs)) << ours.lufs;
    // A peak of zero has no logarithm, so silence is compared exactly instead of in decibels.
    if (reference.peak > 0)
        EXPECT_NEAR(20 * std::log10(ours.peak), 20 * std::log10(reference.peak), 0.05);
    else
        EXPECT_EQ(ours.peak, 0.0);
}

std::vector<Signal> signals()
{
    std::vector<Signal> all;
    for (const std::uint32_t rate : {44100u, 48000u}) {
        const std::string at = " at " + std::to_string(rate) + " Hz";
        for (const double db : {-40.0, -18.0, -1.0})
            all.push_back(made("1 kHz at " + std::to_string(static_cast<int>(db)) + " dBFS" + at, 2, rate, 3, sine(1000, rate, db)));
        // Near Nyquist: the K-weighting's shelf, and peaks far between the samples.
        for (const double frequency : {15000.0, 19000.0, rate * 0.49})
            all.push_back(made(std::to_string(static_cast<int>(frequency)) + " Hz at -3 dBFS" + at, 2, rate, 3,
                               sine(frequency, rate, -3, 0.7)));
        all.push_back(made("white noise" + at, 2, rate, 4, whiteNoise(-6)));
        all.push_back(made("pink noise" + at, 2, rate, 4, pinkNoise(-3)));
        all.push_back(made("silence with bursts" + at, 2, rate, 12, bursts(rate)));
        all.push_back(made("mono" + at, 1, rate, 3, sine(440, rate, -12)));
        all.push_back(made("5.1, the surround louder, the low frequency unweighted" + at, 6, rate, 3,
                           [rate](std::size_t i, std::uint16_t c) {
                               // Channel 3 is the loudest on purpose: counted at full weight, it
                               // would raise the reading by nearly 6 LU, far past the limit.
                               return (c == 3 ? 0.9 : c >= 4 ? 0.3 : 0.1) * std::sin(2 * std::numbers::pi * 500 * static_cast<double>(i) / rate + c);
                           },
                           0x3F));
        all.push_back(made("half a second" + at, 2, rate, 0.5, sine(1000, rate, -20)));
        all.push_back(made("one block and a bit" + at, 2, rate, 0.43, pinkNoise(-10)));
        // Gating blocks last 400 ms, so 0.3 s completes none: the loudness is not finite, but the
        // peak is still compared.
        all.push_back(made("too short for a block" + at, 2, rate, 0.3, sine(1000, rate, -21)));
    }
    all.push_back(made("digital silence", 2, 44100, 2, [](std::size_t, std::uint16_t) { return 0.0; }));
    // Every sample file's sound, as the conversion decodes it.
    testsupport::TempDir dir;
    for (const auto& entry : fs::directory_iterator(testsupport::fixturePath("")))
        if (entry.path().extension() == ".oma") {
            const fs::path wav = dir / (entry.path().stem().string() + ".wav");
            // A sample that does not convert is passed over here; the test's count of signals
            // notices if too few are left.
            if (sorvane::convertOmaToWav(entry.path(), wav).outcome != sorvane::ConvOutcome::Done)
                continue;
            const testsupport::WavFile decoded = testsupport::readWav(wav);
            all.push_back({entry.path().filename().string(), {decoded.channels, decoded.sampleRate, 0}, decoded.samples});
        }
    return all;
}

}  // namespace

TEST(LoudnessMeter, AgreesWithTheReferenceOnEverySignalAndAnAlbumOfThem)
{
    const std::vector<Signal> all = signals();
    // The generated signals come to 29, 14 at each rate and the silence, so this also demands at
    // least two decoded sample files.
    ASSERT_GT(all.size(), 30u);
    std::vector<std::unique_ptr<LoudnessMeter>> meters;
    std::vector<std::unique_ptr<Reference>> references;
    for (const Signal& signal : all) {
        SCOPED_TRACE(signal.name);
        auto meter = std::make_unique<LoudnessMeter>();
        measureInPieces(*meter, signal);
        auto reference = std::make_unique<Reference>(signal);
        expectAgreement(meter->loudness(), reference->loudness());
        if (signal.format.channels == 2 && signal.format.sampleRate == 44100) {
            meters.push_back(std::move(meter));
            references.push_back(std::move(reference));
        }
    }
    // An album of the 44.1 kHz stereo ones: every file's blocks gated together.
    std::vector<const LoudnessMeter*> album;
    std::vector<ebur128_state*> states;
    for (std::size_t i = 0; i < meters.size(); ++i) {
        album.push_back(meters[i].get());
        states.push_back(references[i]->state);
    }
    Loudness reference;
    ebur128_loudness_global_multiple(states.data(), states.size(), &reference.lufs);
    // The library's album call gives the loudness alone, so the album's peak is taken as the
    // highest of its members'.
    for (const auto& one : references)
        reference.peak = std::max(reference.peak, one->loudness().peak);
    expectAgreement(LoudnessMeter::together(album), reference);
}
