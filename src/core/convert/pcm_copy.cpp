#include "convert/pcm_copy.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/platform_file.h"
#include "output/wav.h"

namespace sorvane {

namespace {

// Big-endian 16-bit samples become little-endian ones. Written on whole
// 16-bit words so that the compiler turns the loop into vector instructions.
void swapSampleBytes(std::uint8_t* data, std::size_t size)
{
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        std::uint16_t v;
        std::memcpy(&v, data + i, 2);
        v = static_cast<std::uint16_t>((v << 8) | (v >> 8));
        std::memcpy(data + i, &v, 2);
    }
}

// A few blocks that go round between the reader, which fills and swaps
// them, and the writer, which writes them out: handed over by index, never
// copied. Either side may stop the other.
class BlockRing {
public:
    BlockRing(std::size_t depth, std::size_t blockSize) : blocks_(depth, std::vector<std::uint8_t>(blockSize))
    {
        for (std::size_t i = 0; i < depth; ++i)
            free_.push_back(i);
    }

    std::uint8_t* data(std::size_t index) { return blocks_[index].data(); }

    // The reader's side. Each returns false once the writer has stopped.
    bool takeFree(std::size_t& index)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !free_.empty() || writerStopped_; });
        if (writerStopped_)
            return false;
        index = free_.front();
        free_.pop_front();
        return true;
    }
    void handOver(std::size_t index, std::size_t size)
    {
        {
            std::lock_guard lock(mutex_);
            filled_.push_back({index, size});
        }
        changed_.notify_all();
    }
    void finishReading(bool failed)
    {
        {
            std::lock_guard lock(mutex_);
            readerDone_ = true;
            readFailed_ = failed;
        }
        changed_.notify_all();
    }

    // The writer's side: the next filled block, or false when there is none
    // to come (readFailed() then tells why).
    bool takeFilled(std::size_t& index, std::size_t& size)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !filled_.empty() || readerDone_; });
        if (filled_.empty())
            return false;
        index = filled_.front().index;
        size = filled_.front().size;
        filled_.pop_front();
        return true;
    }
    void giveBack(std::size_t index)
    {
        {
            std::lock_guard lock(mutex_);
            free_.push_back(index);
        }
        changed_.notify_all();
    }
    void stopWriting()
    {
        {
            std::lock_guard lock(mutex_);
            writerStopped_ = true;
        }
        changed_.notify_all();
    }
    bool readFailed()
    {
        std::lock_guard lock(mutex_);
        return readFailed_;
    }

private:
    struct Filled {
        std::size_t index;
        std::size_t size;
    };
    std::vector<std::vector<std::uint8_t>> blocks_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::size_t> free_;
    std::deque<Filled> filled_;
    bool readerDone_ = false;
    bool readFailed_ = false;
    bool writerStopped_ = false;
};

// The copy without a second thread: read, swap and write one block at a time.
ConvOutcome copySwappedInTurn(platform::InputFile& in, std::uint64_t offset, const BlockOut& out,
                              std::uint64_t dataSize, std::size_t blockSize, const ConvOptions& options)
{
    std::vector<std::uint8_t> block(static_cast<std::size_t>(std::min<std::uint64_t>(blockSize, dataSize)));
    for (std::uint64_t done = 0; done < dataSize;) {
        if (options.cancelled())
            return ConvOutcome::Cancelled;
        const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(blockSize, dataSize - done));
        auto n = in.readAt(block.data(), chunk, offset + done);
        if (!n || *n != chunk)
            return ConvOutcome::ReadFailed;
        swapSampleBytes(block.data(), chunk);
        if (!out(block.data(), chunk))
            return ConvOutcome::WriteFailed;
        done += chunk;
        if (options.onProgress)
            options.onProgress(done, dataSize);
    }
    return options.cancelled() ? ConvOutcome::Cancelled : ConvOutcome::Done;
}

}  // namespace

ConvOutcome copySwapped(platform::InputFile& in, std::uint64_t offset, const BlockOut& out,
                        std::uint64_t dataSize, const ConvOptions& options)
{
    // Whole frames per block keep every 16-bit pair inside one block.
    const std::size_t blockSize =
        std::max<std::size_t>(options.blockSize / wav::kBlockAlign * wav::kBlockAlign, wav::kBlockAlign);
    const std::size_t blocksNeeded = static_cast<std::size_t>((dataSize + blockSize - 1) / blockSize);
    // One block has nothing to overlap: a second thread would only cost its start (a batch of small files).
    if (blocksNeeded <= 1 || !platform::kHasWorkerThreads)
        return copySwappedInTurn(in, offset, out, dataSize, blockSize, options);
    BlockRing ring(std::min(blocksNeeded, std::max<std::size_t>(options.ringDepth, 1)), blockSize);

    // The reader: reads and swaps while the writer writes the blocks before.
    auto readAll = [&] {
        std::uint64_t at = offset;
        std::uint64_t left = dataSize;
        while (left > 0) {
            std::size_t index;
            if (options.cancelled() || !ring.takeFree(index))
                return ring.finishReading(false);
            const std::size_t chunk = left < blockSize ? static_cast<std::size_t>(left) : blockSize;
            auto n = in.readAt(ring.data(index), chunk, at);
            // A file that shrank since it was measured is as unreadable as one that fails.
            if (!n || *n != chunk)
                return ring.finishReading(true);
            swapSampleBytes(ring.data(index), chunk);
            ring.handOver(index, chunk);
            at += chunk;
            left -= chunk;
        }
        ring.finishReading(false);
    };
    std::thread reader;
    try {
        reader = platform::startWorkerThread(readAll);
    } catch (const std::system_error&) {
        // No thread to be had (a process limit): the same work in turn, on this thread.
        return copySwappedInTurn(in, offset, out, dataSize, blockSize, options);
    }

    // The writer, on the calling thread, which also reports the progress.
    ConvOutcome outcome = ConvOutcome::Done;
    std::uint64_t written = 0;
    std::size_t index, size;
    while (ring.takeFilled(index, size)) {
        if (options.cancelled()) {
            outcome = ConvOutcome::Cancelled;
            ring.stopWriting();
            break;
        }
        if (!out(ring.data(index), size)) {
            outcome = ConvOutcome::WriteFailed;
            ring.stopWriting();
            break;
        }
        ring.giveBack(index);
        written += size;
        if (options.onProgress)
            options.onProgress(written, dataSize);
    }
    reader.join();
    if (outcome == ConvOutcome::Done && ring.readFailed())
        outcome = ConvOutcome::ReadFailed;
    if (outcome == ConvOutcome::Done && options.cancelled())
        outcome = ConvOutcome::Cancelled;  // the reader stopped early for it
    return outcome;
}

}  // namespace sorvane
