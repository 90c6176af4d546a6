// Files and bytes done and a bar, redrawn in place on a terminal's standard
// error while a batch runs.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

class ProgressLine {
public:
    explicit ProgressLine(std::size_t files) : files_(files) {}

    // At most ten times a second, unless forced (a file's line was just printed over it).
    void update(std::size_t filesDone, std::uint64_t bytesDone, std::uint64_t bytesTotal, bool force = false);
    void clear();

private:
    static constexpr int kLineWidth = 79;  // enough to cover the longest progress line
    std::size_t files_;
    std::chrono::steady_clock::time_point lastDrawn_{};
};

