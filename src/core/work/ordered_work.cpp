/*
 * Runs tasks on worker threads from a first-in, first-out queue and lets a caller wait for any one
 * by its number. give() numbers and queues a task, serve() on each thread takes the front one and
 * runs it unlocked, and markRan() records it so that waitFor() can return. One mutex guards the
 * queue, the counters and the stop flag.
 */
#include "work/ordered_work.h"

#include <system_error>

#include "platform/platform_file.h"

namespace sorvane::work {

OrderedWork::OrderedWork(unsigned threads)
{
    if (!platform::kHasWorkerThreads)
        return;
    for (unsigned thread = 0; thread < threads; ++thread) {
        try {
            threads_.push_back(platform::startWorkerThread([this, thread] { serve(thread); }));
        } catch (const std::system_error&) {
            break;  // fewer threads, the same work
        }
    }
}

OrderedWork::~OrderedWork()
{
    {
        std::lock_guard lock(lock_);
        stopping_ = true;
    }
    given_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
}

std::uint64_t OrderedWork::give(Task task)
{
    std::unique_lock lock(lock_);
    const std::uint64_t number = next_++;
    ranAfter_.push_back(false);
    if (threads_.empty()) {
        lock.unlock();
        task(0);
        lock.lock();
        markRan(number);
        return number;
    }
    waiting_.emplace_back(number, std::move(task));
    lock.unlock();
    given_.notify_one();
    return number;
}

void OrderedWork::waitFor(std::uint64_t number)
{
    std::unique_lock lock(lock_);
    ran_.wait(lock, [&] { return number < ranBelow_ || (number < next_ && ranAfter_[static_cast<std::size_t>(number - ranBelow_)]); });
}

// Moves the finished tasks at the front into ranBelow_, so the flags start at the oldest
// unfinished one. With ranBelow_ at 3 and task 4 done first, they are {false, true}; when 3 ends
// both are popped and ranBelow_ becomes 5.
void OrderedWork::markRan(std::uint64_t number)
{
    ranAfter_[static_cast<std::size_t>(number - ranBelow_)] = true;
    while (!ranAfter_.empty() && ranAfter_.front()) {
        ranAfter_.pop_front();
        ++ranBelow_;
    }
}

void OrderedWork::serve(unsigned thread)
{
    std::unique_lock lock(lock_);
    for (;;) {
        given_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
        if (waiting_.empty())
            return;  // stopping, and nothing left to run
        auto [number, task] = std::move(waiting_.front());
        waiting_.pop_front();
        lock.unlock();
        task(thread);
        lock.lock();
        markRan(number);
        ran_.notify_all();
    }
}

}  // namespace sorvane::work
