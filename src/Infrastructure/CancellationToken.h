#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// Thrown by work that noticed its token was cancelled.
class CancelledError : public std::exception
{
public:
    const char *what() const noexcept override { return "cancelled"; }
};

class CancellationToken;
using CancellationTokenPtr = std::shared_ptr<CancellationToken>;

// Shared between the requester (main thread) and the worker doing the job.
// cancel() wakes whatever the worker is blocked in: a transfer's poll or a wait.
class CancellationToken
{
public:
    void cancel();
    // From now on cancelling this token cancels `other` too (at once when this one is
    // cancelled already); `other` can still be cancelled on its own.
    void propagateTo(const CancellationTokenPtr &other);
    bool isCancelled() const;
    void throwIfCancelled() const;

    // Sleeps up to `duration`; returns false (early) when cancelled.
    bool sleepFor(std::chrono::milliseconds duration) const;

    // A worker registers how to interrupt its current blocking call; cleared with nullptr.
    void setWaker(std::function<void()> waker);

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cond;
    bool m_cancelled = false;
    std::function<void()> m_waker;
    std::vector<std::weak_ptr<CancellationToken>> m_dependents;
};
