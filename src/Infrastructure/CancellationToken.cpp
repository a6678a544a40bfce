#include "CancellationToken.h"

void CancellationToken::cancel()
{
    std::lock_guard lock(m_mutex);
    if (m_cancelled)
        return;
    m_cancelled = true;
    if (m_waker)
        m_waker();
    m_cond.notify_all();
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
    return !m_cond.wait_for(lock, duration, [this] { return m_cancelled; });
}

void CancellationToken::setWaker(std::function<void()> waker)
{
    std::lock_guard lock(m_mutex);
    m_waker = std::move(waker);
}
