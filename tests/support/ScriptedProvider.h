#pragma once

#include "Services/AIProvider.h"

#include <QList>
#include <QMutex>
#include <QSemaphore>
#include <QString>

#include <atomic>
#include <exception>
#include <optional>
#include <variant>

// An AIProvider that plays back scripts, one per call, in the order they were queued.
// Like the real client it blocks its worker, posts each callback to the main thread
// as it goes, throws CancelledError once cancelled, and parses an explanation from
// the whole streamed text.
//
//   provider->enqueue(ScriptedProvider::Script().remaining(29).token("Hi").hold().token("!"));
class ScriptedProvider : public AIProvider
{
public:
    class Script
    {
    public:
        Script &token(const QString &piece);
        Script &remaining(qint64 count);
        // Blocks until ScriptedProvider::release() or cancellation.
        Script &hold();
        // Ends by throwing this instead of returning the answer.
        template<typename Error>
        Script &fail(const Error &error)
        {
            m_failure = std::make_exception_ptr(error);
            return *this;
        }
        // Goes on to the end after a cancellation, as a request that notices too late.
        Script &ignoringCancellation();

    private:
        friend class ScriptedProvider;
        struct Hold
        {
        };
        using Step = std::variant<QString, qint64, Hold>;
        QList<Step> m_steps;
        std::exception_ptr m_failure;
        bool m_ignoresCancellation = false;
    };

    struct Call
    {
        bool multiTurn = false;
        QString text;
        QString context;
        QList<ChatMessage> messages;
        AppLanguage language = AppLanguage::English;
    };

    void enqueue(const Script &script);
    // Lets one held call go on.
    void release();

    int callCount() const;
    Call call(int index) const;
    // Calls that returned or threw.
    int finishedCount() const { return m_finished; }

    ExplanationResult explain(const QString &text, const QString &context, AppLanguage language,
                              CancellationToken *token) override;
    ExplanationResult explainStream(const QString &text, const QString &context, AppLanguage language,
                                    const TokenHandler &onToken, const RemainingHandler &onRemaining,
                                    CancellationToken *token) override;
    QString explainStreamMultiTurn(const QList<ChatMessage> &messages, AppLanguage language,
                                   const TokenHandler &onToken, const RemainingHandler &onRemaining,
                                   CancellationToken *token) override;

private:
    Script start(const Call &call);
    QString play(const Script &script, const TokenHandler &onToken, const RemainingHandler &onRemaining,
                 CancellationToken *token);
    void waitForRelease(const Script &script, CancellationToken *token);

    mutable QMutex m_mutex;
    QList<Script> m_scripts;
    QList<Call> m_calls;
    QSemaphore m_releases;
    std::atomic<int> m_finished = 0;
};
