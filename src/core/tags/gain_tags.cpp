#include "tags/gain_tags.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace sorvane::gains {

namespace {

// `scaled` (a value times 10^decimals, rounded) as decimal text, the
// decimals after a point, `sign` before: without the C library's printf,
// whose decimal point follows the locale.
std::string fixedText(std::int64_t scaled, int decimals, bool sign)
{
    const bool negative = scaled < 0;
    std::string digits = std::to_string(negative ? -scaled : scaled);
    if (digits.size() <= static_cast<std::size_t>(decimals))
        digits.insert(0, static_cast<std::size_t>(decimals) + 1 - digits.size(), '0');
    digits.insert(digits.size() - static_cast<std::size_t>(decimals), 1, '.');
    if (negative)
        return "-" + digits;
    return sign ? "+" + digits : digits;
}

double replayGainOf(const Loudness& loudness)
{
    return loudness.silent() ? 0.0 : std::clamp(kReplayGainReference - loudness.lufs, -99.99, 99.99);
}

}  // namespace

std::string replayGainText(const Loudness& loudness)
{
    const double gain = replayGainOf(loudness);
    const auto thousandths = static_cast<std::int64_t>(std::llround(gain * 1000));
    if (std::llabs(thousandths) < 10'000)
        return fixedText(thousandths, 3, true) + " dB";
    return fixedText(static_cast<std::int64_t>(std::llround(gain * 100)), 2, true) + " dB";
}

std::string peakText(const Loudness& loudness)
{
    const double peak = std::clamp(loudness.peak, 0.0, 9.999999);
    return fixedText(static_cast<std::int64_t>(std::llround(peak * 1e6)), 6, false);
}

std::string r128Text(const Loudness& loudness)
{
    const double gain = loudness.silent() ? 0.0 : kR128Reference - loudness.lufs;
    const auto q78 = std::clamp<long long>(std::llround(gain * 256), -32768, 32767);
    std::string digits = std::to_string(q78 < 0 ? -q78 : q78);
    digits.insert(0, kR128Width - (q78 < 0 ? 1 : 0) - digits.size(), '0');
    return q78 < 0 ? "-" + digits : digits;
}

std::string soundCheckText(const Loudness& loudness)
{
    // Apple's words: the gain as 1/1000 and 1/2500 of a milliwatt-like
    // level for each side (left, right), two words of no known use, the
    // peak as a 16-bit sample for each side, two more of no known use.
    const double power = std::pow(10.0, -replayGainOf(loudness) / 10.0);
    const auto word = [](double value) { return static_cast<std::uint32_t>(std::clamp(std::llround(value), 0LL, 65534LL)); };
    const std::uint32_t milli = word(1000 * power), quarter = word(2500 * power);
    const std::uint32_t peak = word(std::min(loudness.peak, 1.0) * 32767);
    const std::uint32_t words[10] = {milli, milli, quarter, quarter, 0, 0, peak, peak, 0, 0};
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (const std::uint32_t w : words) {
        text += ' ';
        for (int shift = 28; shift >= 0; shift -= 4)
            text += kHex[(w >> shift) & 0xF];
    }
    return text;
}

}  // namespace sorvane::gains
