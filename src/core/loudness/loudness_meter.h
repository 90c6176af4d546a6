// The loudness of the samples a conversion decodes, measured as they pass
// (EBU R 128 / ITU-R BS.1770-4, by libebur128): integrated loudness and
// true peak, for one file and for the files of an album together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "output/wav.h"
#include "tags/gain_tags.h"

namespace sorvane {

class LoudnessMeter {
public:
    LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;
    ~LoudnessMeter();

    // For samples of `format`; false when the measure cannot be set up (no
    // memory, or a format it does not take).
    bool start(const wav::Format& format);
    // Whole frames of 16-bit little-endian interleaved samples.
    bool add(const std::uint8_t* samples, std::size_t size);

    // What was measured; silence where nothing was.
    Loudness loudness() const;
    // The files' loudness as one stretch of music (an album's, from its
    // files' meters), and their highest peak.
    static Loudness together(std::span<const LoudnessMeter* const> meters);

private:
    struct State;  // libebur128's
    std::unique_ptr<State> state_;
    std::uint16_t channels_ = 0;
    std::uint32_t sampleRate_ = 0;
    std::uint64_t frames_ = 0;  // measured so far
};

}  // namespace sorvane
