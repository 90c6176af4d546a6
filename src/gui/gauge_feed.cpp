#include "gauge_feed.h"

#include <algorithm>

void GaugeFeed::Report(std::uint64_t done, std::uint64_t total)
{
    const int step = total ? static_cast<int>(std::min(done, total) * static_cast<std::uint64_t>(range) / total) : 0;
    // The posted call reads the latest value when it runs: a burst of reports costs one redraw.
    if (shown.exchange(step) != step)
        gauge->CallAfter([this] { gauge->SetValue(std::max(shown.load(), 0)); });
}

void GaugeFeed::Reset()
{
    shown = -1;
    gauge->SetValue(0);
}
