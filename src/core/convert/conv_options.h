// How one conversion runs: block sizes, progress, tags and cancellation.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace sorvane {

struct ConvOptions {
    // Bytes of linear PCM payload read, swapped and written at a time;
    // rounded down to whole frames, at least one frame. The output does not
    // depend on it.
    std::size_t blockSize = 256 << 10;
    // How many such blocks are in flight between the thread that reads and
    // swaps and the one that writes (at least one), for a payload of more
    // than one block. The output does not depend on it either.
    std::size_t ringDepth = 4;
    // Called as the conversion goes with the work done so far and in all:
    // sample bytes written for linear PCM, payload bytes read for a
    // compressed codec.
    std::function<void(std::uint64_t done, std::uint64_t total)> onProgress;
    // Carry the OMA file's tag (titles, artist, album, pictures...) into
    // chunks after the WAV file's data; without, or for a file with no tag,
    // the WAV file is the bare header and samples.
    bool writeTags = true;
    // Set (from any thread) to stop the conversion: it ends soon after with
    // Cancelled, its temporary file removed and the output path untouched.
    const std::atomic<bool>* cancel = nullptr;

    bool cancelled() const { return cancel && cancel->load(std::memory_order_relaxed); }
};

}  // namespace sorvane
