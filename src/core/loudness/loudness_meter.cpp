#include "loudness/loudness_meter.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <ebur128.h>

namespace sorvane {

namespace {

// The measure's weighting of each channel, from the speakers they are for
// (WAVE_FORMAT_EXTENSIBLE's mask, in its order): the low-frequency channel
// counts for nothing, as in BS.1770.
std::vector<int> channelWeights(const wav::Format& format)
{
    std::vector<int> weights;
    if (!format.channelMask || format.channels <= 2) {
        for (std::uint16_t i = 0; i < format.channels; ++i)
            weights.push_back(i == 0 ? EBUR128_LEFT : i == 1 ? EBUR128_RIGHT : EBUR128_UNUSED);
        return weights;
    }
    for (std::uint32_t bit = 1; bit && weights.size() < format.channels; bit <<= 1) {
        if (!(format.channelMask & bit))
            continue;
        switch (bit) {
        case 0x1: weights.push_back(EBUR128_LEFT); break;             // front left
        case 0x2: weights.push_back(EBUR128_RIGHT); break;            // front right
        case 0x4: weights.push_back(EBUR128_CENTER); break;           // front centre
        case 0x8: weights.push_back(EBUR128_UNUSED); break;           // low frequency
        case 0x10: case 0x200: weights.push_back(EBUR128_LEFT_SURROUND); break;   // back, side left
        case 0x20: case 0x400: weights.push_back(EBUR128_RIGHT_SURROUND); break;  // back, side right
        default: weights.push_back(EBUR128_CENTER); break;            // others: weighted as the front
        }
    }
    weights.resize(format.channels, EBUR128_CENTER);
    return weights;
}

}  // namespace

struct LoudnessMeter::State {
    ebur128_state* measure;
    ~State() { ebur128_destroy(&measure); }
};

LoudnessMeter::LoudnessMeter() = default;
LoudnessMeter::~LoudnessMeter() = default;

bool LoudnessMeter::start(const wav::Format& format)
{
    state_.reset();
    ebur128_state* measure = ebur128_init(format.channels, format.sampleRate, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
    if (!measure)
        return false;
    state_.reset(new State{measure});
    channels_ = format.channels;
    sampleRate_ = format.sampleRate;
    frames_ = 0;
    const std::vector<int> weights = channelWeights(format);
    for (std::size_t i = 0; i < weights.size(); ++i)
        if (ebur128_set_channel(state_->measure, static_cast<unsigned>(i), weights[i]) != EBUR128_SUCCESS)
            return false;
    return true;
}

bool LoudnessMeter::add(const std::uint8_t* samples, std::size_t size)
{
    if (!state_ || size == 0)
        return state_ != nullptr;
    const std::size_t frames = size / (2u * channels_);
    frames_ += frames;
    if (reinterpret_cast<std::uintptr_t>(samples) % alignof(short) == 0)
        return ebur128_add_frames_short(state_->measure, reinterpret_cast<const short*>(samples), frames) == EBUR128_SUCCESS;
    // Samples that do not start on a 16-bit boundary go through an aligned copy.
    std::vector<short> aligned(frames * channels_);
    std::memcpy(aligned.data(), samples, aligned.size() * sizeof(short));
    return ebur128_add_frames_short(state_->measure, aligned.data(), frames) == EBUR128_SUCCESS;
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
    std::vector<ebur128_state*> states;
    for (const LoudnessMeter* meter : meters) {
        if (!meter->state_)
            continue;
        states.push_back(meter->state_->measure);
        for (unsigned channel = 0; channel < meter->channels_; ++channel) {
            double peak = 0;
            if (ebur128_true_peak(meter->state_->measure, channel, &peak) == EBUR128_SUCCESS)
                result.peak = std::max(result.peak, peak);
        }
    }
    double lufs = -HUGE_VAL;
    if (!states.empty() &&
        ebur128_loudness_global_multiple(states.data(), states.size(), &lufs) == EBUR128_SUCCESS)
        result.lufs = lufs;
    return result;
}

}  // namespace sorvane
