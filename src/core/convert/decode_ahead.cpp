#include "convert/decode_ahead.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/platform_file.h"

namespace sorvane {

namespace {

// The decoder's frames gathered into blocks this large, at most this many waiting.
constexpr std::size_t kBlockSize = 256 << 10;
constexpr std::size_t kBlocksAhead = 4;

// Between the decoding thread, which fills it as a sink, and the calling
// one, which empties it into the real sink. Either side may stop the other.
class AheadQueue : public decode::PcmSink {
public:
    // The decoding side.
    bool start(const wav::Format& format, std::uint64_t expectedFrames) override
    {
        {
            std::lock_guard lock(mutex_);
            format_ = format;
            expectedFrames_ = expectedFrames;
            started_ = true;
        }
        changed_.notify_all();
        return !stopped();
    }

    bool write(const std::uint8_t* samples, std::size_t size) override
    {
        gathering_.insert(gathering_.end(), samples, samples + size);
        return gathering_.size() < kBlockSize ? !stopped() : handOver();
    }

    void finish()
    {
        if (!gathering_.empty())
            handOver();
        {
            std::lock_guard lock(mutex_);
            decoded_ = true;
        }
        changed_.notify_all();
    }

    // The calling side: the stream's format once it is known (false when
    // decoding ended before), then each block in turn (false at the end).
    bool waitForStart(wav::Format& format, std::uint64_t& expectedFrames)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return started_ || decoded_; });
        format = format_;
        expectedFrames = expectedFrames_;
        return started_;
    }

    bool next(std::vector<std::uint8_t>& block)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !blocks_.empty() || decoded_; });
        if (blocks_.empty())
            return false;
        block = std::move(blocks_.front());
        blocks_.pop_front();
        lock.unlock();
        changed_.notify_all();
        return true;
    }

    void stop()
    {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        changed_.notify_all();
    }

private:
    bool stopped()
    {
        std::lock_guard lock(mutex_);
        return stopped_;
    }

    bool handOver()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return blocks_.size() < kBlocksAhead || stopped_; });
        if (stopped_)
            return false;
        blocks_.push_back(std::move(gathering_));
        gathering_ = {};
        gathering_.reserve(kBlockSize);
        lock.unlock();
        changed_.notify_all();
        return true;
    }

    std::vector<std::uint8_t> gathering_;  // the decoding thread's alone
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<std::uint8_t>> blocks_;
    wav::Format format_;
    std::uint64_t expectedFrames_ = 0;
    bool started_ = false;
    bool decoded_ = false;
    bool stopped_ = false;
};

}  // namespace

decode::Status decodeAhead(decode::OmaDecoder& decoder, decode::PcmSink& into, const decode::Progress& progress)
{
    if (!platform::kHasWorkerThreads)
        return decoder.decode(into, progress);
    AheadQueue queue;
    decode::Status status = decode::Status::Ok;
    std::thread decoding;
    try {
        decoding = platform::startWorkerThread([&] {
            status = decoder.decode(queue, progress);
            queue.finish();
        });
    } catch (const std::system_error&) {
        return decoder.decode(into, progress);  // no thread to be had: in turn
    }

    wav::Format format;
    std::uint64_t expectedFrames = 0;
    bool taken = !queue.waitForStart(format, expectedFrames) || into.start(format, expectedFrames);
    std::vector<std::uint8_t> block;
    while (taken && queue.next(block))
        taken = into.write(block.data(), block.size());
    if (!taken)
        queue.stop();
    decoding.join();
    // The sink's stop is the decoder's: it stopped where the sink said so.
    if (!taken && (status == decode::Status::Ok || status == decode::Status::EndIncomplete))
        return decode::Status::Stopped;
    return status;
}

}  // namespace sorvane
