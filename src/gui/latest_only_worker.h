// Work asked for again and again (a plan made anew as a list and its options
// change), done away from the window's thread: only the latest request is
// worked on, each answer handed to `deliver` from the working thread with the
// number of the request it answers, so that the window drops stale ones.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/platform_file.h"

template <class Result>
class LatestOnlyWorker {
public:
    using Request = std::function<Result()>;
    using Deliver = std::function<void(Result result, unsigned request)>;

    explicit LatestOnlyWorker(Deliver deliver) : deliver_(std::move(deliver)) {}
    ~LatestOnlyWorker() { Stop(); }

    // Works on `request` once the one in hand (if any) is done; one asked for
    // meanwhile and not begun is dropped. Gives the request's number.
    unsigned Ask(Request request)
    {
        std::unique_lock lock(mutex_);
        pending_ = std::move(request);
        const unsigned number = ++latest_;
        if (!thread_.joinable()) {
            try {
                thread_ = sorvane::platform::startWorkerThread([this] { Loop(); });
            } catch (const std::system_error&) {
                pending_.reset();  // no thread to be had: no answer, and the window goes on without one
            }
        }
        wake_.notify_one();
        return number;
    }
    // The number of the latest request: an answer to an earlier one is stale.
    unsigned Latest() const
    {
        std::lock_guard lock(mutex_);
        return latest_;
    }
    // No answer is wanted to what was asked so far.
    void Forget()
    {
        std::lock_guard lock(mutex_);
        pending_.reset();
        ++latest_;
    }
    // Waits for the request in hand; no further one begins.
    void Stop()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            pending_.reset();
        }
        wake_.notify_one();
        if (thread_.joinable())
            thread_.join();
    }

private:
    void Loop()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || pending_.has_value(); });
            if (stopping_)
                return;
            Request request = std::move(*pending_);
            pending_.reset();
            const unsigned number = latest_;
            lock.unlock();
            Result result = request();
            deliver_(std::move(result), number);
            lock.lock();
        }
    }

    Deliver deliver_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<Request> pending_;
    unsigned latest_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};
