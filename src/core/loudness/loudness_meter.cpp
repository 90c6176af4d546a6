#include "loudness/loudness_meter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>

namespace sorvane {

namespace {

// --- The measure's constants (ITU-R BS.1770-4) -------------------------------

constexpr double kAbsoluteGate = -70.0;  // LUFS
constexpr double kRelativeGate = -10.0;  // LU below the blocks' mean
constexpr double kLoudnessOffset = -0.691;

double energyOf(double lufs) { return std::pow(10.0, (lufs - kLoudnessOffset) / 10.0); }
double loudnessOf(double energy) { return 10.0 * std::log10(energy) + kLoudnessOffset; }

// The K-weighting filter for a sample rate: the high shelf and the high
// pass of BS.1770 as one fourth-order filter, from the analogue prototypes'
// frequencies and qualities (as libebur128 derives them, so that both read
// alike at any rate).
struct KWeighting {
    double b[5];
    double a[5];
};

KWeighting kWeightingFor(double rate)
{
    double f0 = 1681.974450955533, gain = 3.999843853973347, q = 0.7071752369554196;
    double k = std::tan(std::numbers::pi * f0 / rate);
    const double vh = std::pow(10.0, gain / 20.0), vb = std::pow(vh, 0.4996667741545416);
    const double a0 = 1.0 + k / q + k * k;
    const double pb[3] = {(vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0};
    const double pa[3] = {1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
    f0 = 38.13547087602444;
    q = 0.5003270373238773;
    k = std::tan(std::numbers::pi * f0 / rate);
    const double rb[3] = {1.0, -2.0, 1.0};
    const double ra[3] = {1.0, 2.0 * (k * k - 1.0) / (1.0 + k / q + k * k), (1.0 - k / q + k * k) / (1.0 + k / q + k * k)};
    KWeighting filter{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            filter.b[i + j] += pb[i] * rb[j];
            filter.a[i + j] += pa[i] * ra[j];
        }
    return filter;
}

// The channels' weights, from the speakers they are for (WAVE_FORMAT_EXTENSIBLE's
// mask, in its order): 1 at the front, 1.41 at the sides and back, 0 for the
// low-frequency channel; without a mask the first two are left and right and the rest unused.
std::vector<double> channelWeights(const wav::Format& format)
{
    std::vector<double> weights;
    if (!format.channelMask || format.channels <= 2) {
        for (std::uint16_t i = 0; i < format.channels; ++i)
            weights.push_back(i < 2 ? 1.0 : 0.0);
        return weights;
    }
    for (std::uint32_t bit = 1; bit && weights.size() < format.channels; bit <<= 1) {
        if (!(format.channelMask & bit))
            continue;
        switch (bit) {
        case 0x8: weights.push_back(0.0); break;  // low frequency
        case 0x10: case 0x20: case 0x200: case 0x400: weights.push_back(1.41); break;  // back and side
        default: weights.push_back(1.0); break;  // the front, and others as the front
        }
    }
    weights.resize(format.channels, 1.0);
    return weights;
}

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
bool hasAvx2AndFma()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}
#endif

// --- True peak ------------------------------------------------------------
// Between two samples the interpolator makes `factor` - 1 more, each phase a
// windowed sinc of 49 taps split among the phases; the phase at the samples
// themselves is the sample (the sinc's other taps there are its zeros), so
// the sample peak stands for it.
constexpr int kInterpolatorTaps = 49;
constexpr std::size_t kMostPhaseTaps = kInterpolatorTaps;  // 2× oversampling: 24 taps a phase

struct Interpolator {
    unsigned factor = 1;
    std::size_t history = 0;  // samples before the current one a phase reads
    std::vector<std::array<float, kMostPhaseTaps>> coefficients;  // phase 1 on; tap t reads the sample t back
    std::vector<std::size_t> taps;
    float gain = 0;  // the most any phase can make of a sample's magnitude
};

Interpolator interpolatorFor(std::uint32_t rate)
{
    Interpolator interpolator;
    interpolator.factor = rate < 96000 ? 4 : rate < 192000 ? 2 : 1;
    if (interpolator.factor == 1)
        return interpolator;
    const unsigned factor = interpolator.factor;
    interpolator.coefficients.resize(factor - 1);
    interpolator.taps.assign(factor - 1, 0);
    for (int j = 0; j < kInterpolatorTaps; ++j) {
        const double m = j - (kInterpolatorTaps - 1) / 2.0;
        double c = std::abs(m) > 1e-6 ? std::sin(m * std::numbers::pi / factor) / (m * std::numbers::pi / factor) : 1.0;
        c *= 0.5 * (1 - std::cos(2 * std::numbers::pi * j / (kInterpolatorTaps - 1)));
        const unsigned phase = static_cast<unsigned>(j) % factor;
        if (phase == 0 || std::abs(c) <= 1e-6)
            continue;  // the sample's own phase, and the window's and the sinc's zeros
        const std::size_t back = static_cast<std::size_t>(j) / factor;
        interpolator.coefficients[phase - 1][back] = static_cast<float>(c);
        interpolator.taps[phase - 1] = std::max(interpolator.taps[phase - 1], back + 1);
        interpolator.history = std::max(interpolator.history, back);
    }
    for (const auto& phase : interpolator.coefficients) {
        float sum = 0;
        for (const float c : phase)
            sum += std::abs(c);
        interpolator.gain = std::max(interpolator.gain, sum);
    }
    return interpolator;
}

// The highest magnitude any phase of `interpolator` makes of `count` samples
// at `x` (with `history` samples before them): the loops run over the
// samples, so that the compiler does eight or four at once.
[[gnu::always_inline]] inline float phasesPeakOf(const Interpolator& interpolator, const float* x, std::size_t count)
{
    constexpr std::size_t kStep = 256;
    float out[kStep];
    float lanes[8] = {};
    for (std::size_t phase = 0; phase + 1 < interpolator.factor; ++phase) {
        const float* c = interpolator.coefficients[phase].data();
        const std::size_t taps = interpolator.taps[phase];
        for (std::size_t at = 0; at < count; at += kStep) {
            const std::size_t n = std::min(kStep, count - at);
            const float* in = x + at;
            for (std::size_t i = 0; i < n; ++i)
                out[i] = 0;
            for (std::size_t t = 0; t < taps; ++t) {
                const float tap = c[t];
                const float* from = in - t;
                for (std::size_t i = 0; i < n; ++i)
                    out[i] += tap * from[i];
            }
            std::size_t i = 0;
            for (; i + 8 <= n; i += 8)
                for (std::size_t l = 0; l < 8; ++l) {
                    const float v = std::abs(out[i + l]);
                    lanes[l] = v > lanes[l] ? v : lanes[l];
                }
            for (; i < n; ++i) {
                const float v = std::abs(out[i]);
                lanes[0] = v > lanes[0] ? v : lanes[0];
            }
        }
    }
    return *std::max_element(std::begin(lanes), std::end(lanes));
}

float phasesPeakPortable(const Interpolator& interpolator, const float* x, std::size_t count)
{
    return phasesPeakOf(interpolator, x, count);
}

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
// Where the processor has them, eight at once and fused: the same sums, a
// little faster than four.
[[gnu::target("avx2,fma")]] float phasesPeakAvx2(const Interpolator& interpolator, const float* x, std::size_t count)
{
    return phasesPeakOf(interpolator, x, count);
}

float phasesPeak(const Interpolator& interpolator, const float* x, std::size_t count)
{
    static const bool avx2 = hasAvx2AndFma();
    return (avx2 ? phasesPeakAvx2 : phasesPeakPortable)(interpolator, x, count);
}
#else
float phasesPeak(const Interpolator& interpolator, const float* x, std::size_t count)
{
    return phasesPeakPortable(interpolator, x, count);
}
#endif

// The interpolators, one per rate class, made once.
const Interpolator& interpolatorOf(unsigned factor)
{
    static const Interpolator four = interpolatorFor(44100), two = interpolatorFor(96000), none = interpolatorFor(192000);
    return factor == 4 ? four : factor == 2 ? two : none;
}

constexpr double kFullScale = 32768.0;
constexpr std::size_t kChunkFrames = 2048;

// The K-weighted energy of `n` frames of `Lanes` channels side by side (at
// `in`, `stride` samples from one frame to the next), the filter's state in
// `state` (four values a channel, lane by lane), added to `energy`. The
// channels' filters run together, so that a pair shares one vector register;
// the feedback's sum takes the last sample's term last, so that each sample
// waits on one multiply and one add of the one before.
template <std::size_t Lanes>
[[gnu::always_inline]] inline void kWeightedOf(const std::int16_t* in, std::size_t stride, std::size_t n, const double* b,
                                               const double* a, double* state, double* energy)
{
    double v1[Lanes], v2[Lanes], v3[Lanes], v4[Lanes], sum[Lanes];
    for (std::size_t l = 0; l < Lanes; ++l) {
        v1[l] = state[4 * l];
        v2[l] = state[4 * l + 1];
        v3[l] = state[4 * l + 2];
        v4[l] = state[4 * l + 3];
        sum[l] = 0;
    }
    constexpr double kScale = 1.0 / kFullScale;  // a power of two: the same as dividing
    for (std::size_t i = 0; i < n; ++i) {
        const std::int16_t* frame = in + i * stride;
        for (std::size_t l = 0; l < Lanes; ++l) {
            const double x = static_cast<double>(frame[l]) * kScale;
            const double v0 = (x - a[2] * v2[l] - a[3] * v3[l] - a[4] * v4[l]) - a[1] * v1[l];
            const double y = b[0] * v0 + b[1] * v1[l] + b[2] * v2[l] + b[3] * v3[l] + b[4] * v4[l];
            sum[l] += y * y;
            v4[l] = v3[l];
            v3[l] = v2[l];
            v2[l] = v1[l];
            v1[l] = v0;
        }
    }
    // Values this small are denormals on their way to zero: they would only slow the rest down.
    const auto flushed = [](double value) { return std::abs(value) < 1e-300 ? 0.0 : value; };
    for (std::size_t l = 0; l < Lanes; ++l) {
        state[4 * l] = flushed(v1[l]);
        state[4 * l + 1] = flushed(v2[l]);
        state[4 * l + 2] = flushed(v3[l]);
        state[4 * l + 3] = flushed(v4[l]);
        energy[l] += sum[l];
    }
}

template <std::size_t Lanes>
void kWeightedPortable(const std::int16_t* in, std::size_t stride, std::size_t n, const double* b, const double* a,
                       double* state, double* energy)
{
    kWeightedOf<Lanes>(in, stride, n, b, a, state, energy);
}

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
// With fused multiply-adds each sample waits on one operation of the one
// before instead of two: the filter, bound by that wait, runs twice as fast.
template <std::size_t Lanes>
[[gnu::target("avx2,fma")]] void kWeightedFused(const std::int16_t* in, std::size_t stride, std::size_t n, const double* b,
                                                const double* a, double* state, double* energy)
{
    kWeightedOf<Lanes>(in, stride, n, b, a, state, energy);
}

template <std::size_t Lanes>
void kWeighted(const std::int16_t* in, std::size_t stride, std::size_t n, const double* b, const double* a,
               double* state, double* energy)
{
    static const bool fused = hasAvx2AndFma();
    (fused ? kWeightedFused<Lanes> : kWeightedPortable<Lanes>)(in, stride, n, b, a, state, energy);
}
#else
template <std::size_t Lanes>
void kWeighted(const std::int16_t* in, std::size_t stride, std::size_t n, const double* b, const double* a,
               double* state, double* energy)
{
    kWeightedPortable<Lanes>(in, stride, n, b, a, state, energy);
}
#endif

}  // namespace

// Defined here because unique_ptr needs the complete State to delete it.
LoudnessMeter::LoudnessMeter() = default;
LoudnessMeter::~LoudnessMeter() = default;

bool LoudnessMeter::start(const wav::Format& format)
{
    if (format.channels == 0 || format.sampleRate == 0)
        return false;
    channels_ = format.channels;
    sampleRate_ = format.sampleRate;
    frames_ = 0;
    weights_ = channelWeights(format);
    const KWeighting k = kWeightingFor(format.sampleRate);
    std::copy(std::begin(k.b), std::end(k.b), b_);
    std::copy(std::begin(k.a), std::end(k.a), a_);
    oversampling_ = interpolatorFor(format.sampleRate).factor;
    filter_.assign(4u * channels_, 0.0);
    history_.assign(interpolatorOf(oversampling_).history * channels_, 0.0f);
    subblockFrames_ = (format.sampleRate + 5) / 10;
    inSubblock_ = 0;
    subblockEnergy_.assign(channels_, 0.0);
    std::fill(std::begin(lastSubblocks_), std::end(lastSubblocks_), 0.0);
    subblocksSeen_ = 0;
    blocks_.clear();
    peak_ = 0;
    lastChunkPeak_ = 0;
    return true;
}

bool LoudnessMeter::add(const std::uint8_t* samples, std::size_t size)
{
    if (channels_ == 0)
        return false;
    const std::size_t frames = size / (2u * channels_);
    if (reinterpret_cast<std::uintptr_t>(samples) % alignof(std::int16_t) == 0) {
        measure(reinterpret_cast<const std::int16_t*>(samples), frames);
        return true;
    }
    // Samples that do not start on a 16-bit boundary go through an aligned copy.
    std::vector<std::int16_t> aligned(frames * channels_);
    std::memcpy(aligned.data(), samples, aligned.size() * sizeof(std::int16_t));
    measure(aligned.data(), frames);
    return true;
}

void LoudnessMeter::measure(const std::int16_t* samples, std::size_t frames)
{
    const Interpolator& interpolator = interpolatorOf(oversampling_);
    const std::size_t history = interpolator.history;
    // One channel's samples at a time, after those the interpolator reads back to.
    thread_local std::vector<float> channel;
    channel.resize(history + kChunkFrames);
    for (std::size_t done = 0; done < frames;) {
        const std::size_t chunk = std::min(kChunkFrames, frames - done);
        const std::int16_t* in = samples + done * channels_;
        // The sample peak, of every channel at once.
        int most = 0;
        for (std::size_t i = 0; i < chunk * channels_; ++i) {
            const int magnitude = std::abs(static_cast<int>(in[i]));
            most = magnitude > most ? magnitude : most;
        }
        const double chunkPeak = most / kFullScale;
        peak_ = std::max(peak_, chunkPeak);
        // The true peak, where the interpolator could pass the peak so far:
        // no phase makes more than its gain of the samples it reads (these
        // and the last ones before), so a quiet stretch needs none of it.
        if (interpolator.factor > 1) {
            const bool couldPass = std::max(chunkPeak, lastChunkPeak_) * static_cast<double>(interpolator.gain) > peak_;
            for (std::uint16_t c = 0; c < channels_; ++c) {
                float* x = channel.data();
                float* kept = history_.data() + c * history;
                std::copy_n(kept, history, x);
                // Where it could not, only the samples the next chunk reads back to are kept.
                for (std::size_t i = couldPass ? 0 : chunk - std::min(chunk, history); i < chunk; ++i)
                    x[history + i] = static_cast<float>(in[i * channels_ + c]) / static_cast<float>(kFullScale);
                if (couldPass)
                    peak_ = std::max(peak_, static_cast<double>(phasesPeak(interpolator, x + history, chunk)));
                std::copy_n(x + chunk, history, kept);
            }
        }
        lastChunkPeak_ = chunkPeak;
        // The K-weighted energy, in the 100 ms sub-blocks the gating blocks are made of.
        for (std::size_t at = 0; at < chunk;) {
            const std::size_t n = std::min(chunk - at, subblockFrames_ - inSubblock_);
            // Two channels at a time where both are weighed, else one.
            for (std::uint16_t c = 0; c < channels_;) {
                const std::int16_t* from = in + at * channels_ + c;
                if (c + 1 < channels_ && weights_[c] != 0 && weights_[c + 1] != 0) {
                    kWeighted<2>(from, channels_, n, b_, a_, &filter_[4u * c], &subblockEnergy_[c]);
                    c += 2;
                    continue;
                }
                if (weights_[c] != 0)
                    kWeighted<1>(from, channels_, n, b_, a_, &filter_[4u * c], &subblockEnergy_[c]);
                ++c;
            }
            inSubblock_ += n;
            at += n;
            if (inSubblock_ == subblockFrames_)
                endSubblock();
        }
        done += chunk;
    }
    frames_ += frames;
}

void LoudnessMeter::endSubblock()
{
    double energy = 0;
    for (std::uint16_t c = 0; c < channels_; ++c) {
        energy += weights_[c] * subblockEnergy_[c];
        subblockEnergy_[c] = 0;
    }
    inSubblock_ = 0;
    // Each 400 ms block: this sub-block and the three before it.
    if (++subblocksSeen_ >= 4) {
        const double block = (energy + lastSubblocks_[0] + lastSubblocks_[1] + lastSubblocks_[2]) /
                             static_cast<double>(4 * subblockFrames_);
        static const double absoluteGate = energyOf(kAbsoluteGate);
        if (block >= absoluteGate)
            blocks_.push_back(static_cast<float>(block));
    }
    lastSubblocks_[0] = lastSubblocks_[1];
    lastSubblocks_[1] = lastSubblocks_[2];
    lastSubblocks_[2] = energy;
}

Loudness LoudnessMeter::loudness() const
{
    const LoudnessMeter* self = this;
    Loudness measured = together({&self, 1});
    // A measure's block is 400 ms: sound shorter than one has no loudness, but it is sound.
    measured.tooShort = measured.silent() && measured.peak > 0 && frames_ * 5 < std::uint64_t{sampleRate_} * 2;
    return measured;
}

Loudness LoudnessMeter::together(std::span<const LoudnessMeter* const> meters)
{
    Loudness result;
    double sum = 0;
    std::size_t count = 0;
    for (const LoudnessMeter* meter : meters) {
        result.peak = std::max(result.peak, meter->peak_);
        for (const float block : meter->blocks_)
            sum += static_cast<double>(block);
        count += meter->blocks_.size();
    }
    if (count == 0)
        return result;
    // The relative gate: 10 LU below the mean of the blocks above the absolute one.
    const double relativeGate = sum / static_cast<double>(count) * std::pow(10.0, kRelativeGate / 10.0);
    double gated = 0;
    std::size_t kept = 0;
    for (const LoudnessMeter* meter : meters)
        for (const float block : meter->blocks_)
            if (static_cast<double>(block) >= relativeGate) {
                gated += static_cast<double>(block);
                ++kept;
            }
    if (kept > 0)
        result.lufs = loudnessOf(gated / static_cast<double>(kept));
    return result;
}

}  // namespace sorvane
