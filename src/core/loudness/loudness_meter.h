// The loudness of the samples a conversion decodes, measured as they pass,
// after ITU-R BS.1770-4 and EBU R 128: integrated loudness (K-weighting,
// 400 ms blocks every 100 ms, the absolute and the relative gate) and true
// peak (4× oversampling below 96 kHz, 2× below 192 kHz, by a polyphase
// windowed-sinc interpolator), for one file and for the files of an album
// together. Sorvane's own, written so that the compiler vectorises it, and
// measuring as libebur128 does: what a file keeps once measured is its
// blocks' energies and its peak, a few kilobytes a minute, so that an album's
// files can wait for its last one by the thousand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "output/wav.h"
#include "tags/gain_tags.h"

namespace sorvane {

class LoudnessMeter {
public:
    LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;
    ~LoudnessMeter();

    // For samples of `format`; false for a format it does not take (no
    // channel, no rate).
    bool start(const wav::Format& format);
    // Whole frames of 16-bit little-endian interleaved samples.
    bool add(const std::uint8_t* samples, std::size_t size);

    // What was measured; silence where nothing was.
    Loudness loudness() const;
    // The files' loudness as one stretch of music (an album's, from its
    // files' meters), and their highest peak.
    static Loudness together(std::span<const LoudnessMeter* const> meters);

private:
    void measure(const std::int16_t* samples, std::size_t frames);
    void endSubblock();

    std::uint16_t channels_ = 0;
    std::uint32_t sampleRate_ = 0;
    double b_[5] = {}, a_[5] = {};       // the K-weighting filter at this rate
    std::uint64_t frames_ = 0;           // measured so far
    std::vector<double> weights_;        // each channel's weight in the sum (0 for low frequency)
    unsigned oversampling_ = 1;          // the true peak's: 4, 2 or none

    // The K-weighting filter's state, four values for each channel.
    std::vector<double> filter_;
    // The interpolator's last samples of each channel, oldest first, and the
    // highest of the chunk they end.
    std::vector<float> history_;
    double lastChunkPeak_ = 0;
    // 100 ms sub-blocks: the samples in one, those in the current, the
    // current's energy by channel, and the last three whole ones' weighted energies.
    std::size_t subblockFrames_ = 0;
    std::size_t inSubblock_ = 0;
    std::vector<double> subblockEnergy_;
    double lastSubblocks_[3] = {};
    std::size_t subblocksSeen_ = 0;

    // What is kept: each 400 ms block's mean energy at or above the absolute
    // gate, and the highest sample and true peak.
    std::vector<float> blocks_;
    double peak_ = 0;
};

}  // namespace sorvane
