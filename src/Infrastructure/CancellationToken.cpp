/*
 * Keeps a cancelled flag that is set once, under one mutex. cancel() wakes sleepers through the
 * condition variable, interrupts a blocking call through the registered waker, then passes the
 * cancel on to linked tokens that are still alive.
 */
#include "CancellationToken.h"

void CancellationToken::cancel()
{
    std::vector<std::weak_ptr<CancellationToken>> dependents;
    {
        std::lock_guard lock(m_mutex);
        // A second cancel does nothing, and its dependents are not visited again.
        if (m_cancelled)
            return;
        m_cancelled = true;
        // The waker runs while the mutex is held, so setWaker(nullptr) cannot return while a wake
        // is in progress; the waker must not call back into this token.
        if (m_waker)
            m_waker();
        m_cond.notify_all();
        dependents.swap(m_dependents);
    }
    // Dependents are cancelled after the lock is released, so a chain of tokens never holds two
    // mutexes at once.
    for (const auto &dependent : dependents) {
        if (const CancellationTokenPtr token = dependent.lock())
            token->cancel();
    }
}

void CancellationToken::propagateTo(const CancellationTokenPtr &other)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_cancelled) {
            // Tokens of finished work are dropped as new ones come.
            std::erase_if(m_dependents, [](const auto &dependent) { return dependent.expired(); });
            m_dependents.push_back(other);
            return;
        }
    }
    // This token is already cancelled, so the other one is cancelled at once, outside the lock.
    other->cancel();
}

bool CancellationToken::isCancelled() const
{
    std::lock_guard lock(m_mutex);
    return m_cancelled;
}

void CancellationToken::throwIfCancelled() const
{
    if (isCancelled())
        throw CancelledError();
}

bool CancellationToken::sleepFor(std::chrono::milliseconds duration) const
{
    std::unique_lock lock(m_mutex);
    // The predicate guards against spurious wakeups and returns at once if the token is already
    // cancelled; wait_for then yields true, hence the negation.
    return !m_cond.wait_for(lock, duration, [this] { return m_cancelled; });
}

void CancellationToken::setWaker(std::function<void()> waker)
{
    std::lock_guard lock(m_mutex);
    m_waker = std::move(waker);
}
