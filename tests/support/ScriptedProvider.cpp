/*
 * Plays back queued scripts in place of an AI provider: each call records its arguments under the
 * mutex, takes the next script and replays its steps on the calling thread. Text pieces build the
 * returned answer and, like remaining counts, are posted to the main thread; a hold step waits on
 * a semaphore that release() feeds. explainStream parses the text, the multi-turn call returns it
 * raw.
 */
#include "ScriptedProvider.h"

#include "Services/ResponseParser.h"

#include <QCoreApplication>

#include <stdexcept>

namespace {

template<typename Function>
void postToMainThread(Function function)
{
    // Queued on the application object, so each callback runs later in the main thread's event
    // loop, not on the worker.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(function), Qt::QueuedConnection);
}

// Counts a call as finished however it leaves.
struct FinishCounter
{
    std::atomic<int> &count;
    // Counting in the destructor includes calls that throw for a missing script, a cancellation or
    // a scripted failure.
    ~FinishCounter() { ++count; }
};

} // namespace

ScriptedProvider::Script &ScriptedProvider::Script::token(const QString &piece)
{
    m_steps.append(piece);
    return *this;
}

ScriptedProvider::Script &ScriptedProvider::Script::remaining(qint64 count)
{
    m_steps.append(count);
    return *this;
}

ScriptedProvider::Script &ScriptedProvider::Script::hold()
{
    m_steps.append(Hold{});
    return *this;
}

ScriptedProvider::Script &ScriptedProvider::Script::ignoringCancellation()
{
    m_ignoresCancellation = true;
    return *this;
}

void ScriptedProvider::enqueue(const Script &script)
{
    QMutexLocker lock(&m_mutex);
    m_scripts.append(script);
}

void ScriptedProvider::release()
{
    m_releases.release();
}

int ScriptedProvider::callCount() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_calls.size());
}

ScriptedProvider::Call ScriptedProvider::call(int index) const
{
    QMutexLocker lock(&m_mutex);
    return m_calls.value(index);
}

ExplanationResult ScriptedProvider::explain(const QString &text, const QString &context, AppLanguage language,
                                            CancellationToken *token)
{
    return explainStream(text, context, language, nullptr, nullptr, token);
}

ExplanationResult ScriptedProvider::explainStream(const QString &text, const QString &context, AppLanguage language,
                                                  const TokenHandler &onToken, const RemainingHandler &onRemaining,
                                                  CancellationToken *token)
{
    FinishCounter counter{m_finished};
    const Script script = start(Call{false, text, context, {}, language});
    return ResponseParser::parse(play(script, onToken, onRemaining, token));
}

QString ScriptedProvider::explainStreamMultiTurn(const QList<ChatMessage> &messages, AppLanguage language,
                                                 const TokenHandler &onToken, const RemainingHandler &onRemaining,
                                                 CancellationToken *token)
{
    FinishCounter counter{m_finished};
    const Script script = start(Call{true, {}, {}, messages, language});
    return play(script, onToken, onRemaining, token);
}

ScriptedProvider::Script ScriptedProvider::start(const Call &call)
{
    QMutexLocker lock(&m_mutex);
    m_calls.append(call);
    // The call is recorded before the queue is checked, so even a call that throws here shows in
    // callCount().
    if (m_scripts.isEmpty())
        throw std::runtime_error("ScriptedProvider: no script queued for this call");
    return m_scripts.takeFirst();
}

QString ScriptedProvider::play(const Script &script, const TokenHandler &onToken, const RemainingHandler &onRemaining,
                               CancellationToken *token)
{
    QString streamed;
    for (const Script::Step &step : script.m_steps) {
        // Unless the script ignores it, cancellation is checked before each step and again after
        // the last.
        if (!script.m_ignoresCancellation)
            token->throwIfCancelled();
        if (const auto *piece = std::get_if<QString>(&step)) {
            streamed += *piece;
            if (onToken)
                postToMainThread([onToken, piece = *piece] { onToken(piece); });
        } else if (const auto *count = std::get_if<qint64>(&step)) {
            if (onRemaining)
                postToMainThread([onRemaining, count = *count] { onRemaining(count); });
        } else {
            waitForRelease(script, token);
        }
    }
    // A scripted failure is thrown after every step played, so its tokens still reach the handlers
    // first.
    if (script.m_failure)
        std::rethrow_exception(script.m_failure);
    if (!script.m_ignoresCancellation)
        token->throwIfCancelled();
    return streamed;
}

void ScriptedProvider::waitForRelease(const Script &script, CancellationToken *token)
{
    // Polling every 5 ms notices a cancellation during a hold; each release() frees one hold, and
    // early releases are kept for later ones. An ignoring script leaves the hold and plays on.
    while (!m_releases.tryAcquire(1, 5)) {
        if (token->isCancelled()) {
            if (!script.m_ignoresCancellation)
                throw CancelledError();
            return;
        }
    }
}
