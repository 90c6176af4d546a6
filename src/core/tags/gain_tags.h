// What players level music by, as text: ReplayGain 2.0's gains and peaks,
// Opus's R128 gains (RFC 7845) and Apple's Sound Check (iTunNORM), from a
// file's loudness. Every text has a width of its own that no value changes,
// so that a file can be written with room for values known only at its end.
#pragma once

#include <cmath>
#include <string>
#include <string_view>

namespace sorvane {

// How loud a stretch of music is, after EBU R 128 (ITU-R BS.1770-4).
struct Loudness {
    double lufs = -HUGE_VAL;  // integrated loudness; -infinity for silence, or sound too short to measure
    double peak = 0;          // true peak: 1.0 is full scale
    // Sound shorter than one of the measure's blocks (400 ms): it has no
    // integrated loudness, though it is no silence.
    bool tooShort = false;

    // Silence (or near it, below the measure's gate), or sound too short to
    // measure, has no loudness to level.
    bool silent() const { return !std::isfinite(lufs); }
};

// Which values a conversion measures and writes.
enum class GainMode {
    Off,    // none
    Track,  // each file's own
    Album,  // each file's own and, for the files of one album, the album's
};

namespace gains {

inline constexpr double kReplayGainReference = -18.0;  // LUFS: ReplayGain 2.0's reference level
inline constexpr double kR128Reference = -23.0;        // LUFS: EBU R 128's, which Opus's gains are relative to

// "-7.230 dB", "+12.34 dB": the gain to ReplayGain's reference, nine
// characters always (three decimals below 10 dB, two above); "+0.000 dB"
// for silence, which has nothing to level.
std::string replayGainText(const Loudness& loudness);
// "0.988525": the peak, six decimals.
std::string peakText(const Loudness& loudness);
// "-00573", "001024": Q7.8 fixed point (1/256 dB) to R128's reference, six characters.
std::string r128Text(const Loudness& loudness);
// Sound Check: ten words of eight hexadecimal digits, each after a space.
std::string soundCheckText(const Loudness& loudness);

// The width of each of those texts.
inline constexpr std::size_t kReplayGainWidth = 9, kPeakWidth = 8, kR128Width = 6, kSoundCheckWidth = 90;

}  // namespace gains

}  // namespace sorvane
