// Tasks run on a few threads of their own and awaited in the order they were
// given: the stretches of one file encoded on every core and written out in
// order. Each task is told which thread runs it, for state of that thread's
// own (an encoder).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace sorvane::work {

class OrderedWork {
public:
    using Task = std::function<void(unsigned thread)>;

    // Starts up to `threads` threads (threads() says how many the system
    // gave); with none, each task runs as it is given, on the caller's thread.
    explicit OrderedWork(unsigned threads);
    OrderedWork(const OrderedWork&) = delete;
    OrderedWork& operator=(const OrderedWork&) = delete;
    // The tasks given run to their end first.
    ~OrderedWork();

    unsigned threads() const { return static_cast<unsigned>(threads_.size()); }

    // Gives a task; returns its number, counted from 0.
    std::uint64_t give(Task task);
    // Returns once task `number` has run.
    void waitFor(std::uint64_t number);

private:
    void serve(unsigned thread);
    void markRan(std::uint64_t number);  // with the lock held

    std::mutex lock_;
    std::condition_variable given_, ran_;
    std::deque<std::pair<std::uint64_t, Task>> waiting_;
    std::uint64_t next_ = 0;
    // Tasks that have run: all below `ranBelow_`, and those flagged after it.
    std::uint64_t ranBelow_ = 0;
    std::deque<bool> ranAfter_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace sorvane::work
