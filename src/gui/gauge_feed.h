// The progress of work on a worker thread, shown in a gauge: the worker
// reports, the window shows. Shared by the conversion dialog and the batch
// window.
#pragma once

#include <atomic>
#include <cstdint>

#include <wx/gauge.h>

class GaugeFeed {
public:
    explicit GaugeFeed(wxGauge* shownIn) : gauge(shownIn), range(shownIn->GetRange()) {}

    // From the worker, as often as it likes: only a change the gauge can show
    // goes to the GUI thread.
    void Report(std::uint64_t done, std::uint64_t total);
    // On the GUI thread, before the work begins: an empty gauge.
    void Reset();

private:
    wxGauge* gauge;
    const int range;
    std::atomic<int> shown = -1;  // what the gauge shows or is about to, in steps of its range
};
