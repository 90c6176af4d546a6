/*
 * Draws a batch's progress on standard error as one line, each update starting with a carriage
 * return to overwrite the last.
 */
#include "progress_line.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "terminal_text.h"

void ProgressLine::update(std::size_t filesDone, std::uint64_t bytesDone, std::uint64_t bytesTotal, bool force)
{
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - lastDrawn_ < std::chrono::milliseconds(100))
        return;
    // Forced draws count too, so the next unforced one waits 100 ms after them.
    lastDrawn_ = now;
    constexpr std::size_t kWidth = 30;  // of the bar
    // With no byte total yet, files give the share: 3 of 12 is 0.25, so 7 of 30 marks.
    const double share = bytesTotal ? double(bytesDone) / double(bytesTotal) : double(filesDone) / double(files_);
    // Clamped so that the unsigned kWidth - filled below cannot wrap.
    const auto filled = static_cast<std::size_t>(std::clamp(share, 0.0, 1.0) * kWidth);
    char mebibytes[64];
    std::snprintf(mebibytes, sizeof mebibytes, "%.1f/%.1f", static_cast<double>(bytesDone) / 1048576.0,
                  static_cast<double>(bytesTotal) / 1048576.0);
    const std::string counts = translate(N_("%s/%s ファイル、%s MiB"), std::to_string(filesDone), std::to_string(files_),
                                  std::string(mebibytes));
    std::fprintf(stderr, "\r[%s%s] %s", std::string(filled, '#').c_str(), std::string(kWidth - filled, '.').c_str(),
                 forTerminal(counts).c_str());
}

// Pads an empty string to kLineWidth blanks, then returns to the first column for whatever prints
// next.
void ProgressLine::clear() { std::fprintf(stderr, "\r%*s\r", kLineWidth, ""); }
