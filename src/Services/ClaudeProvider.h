#pragma once

#include "AIProvider.h"
#include "AuthManager.h"

#include <QByteArray>
#include <QJsonObject>

#include <optional>

struct HttpRequest;

// The client of the backend's chat function: posts a selection or a conversation with
// the session's bearer token and reads the answer as a stream of server-sent events.
// Each text piece and the remaining usage go to the main thread as they arrive.
// Resends once after a refused token; an answer stream that reports an error is tried
// again after 1 s and then 2 s (three attempts in all).
//
// Holds no state between calls: one instance serves concurrent calls.
class ClaudeProvider : public AIProvider
{
public:
    static QString defaultChatUrl(); // the backend's "/functions/v1/chat"

    explicit ClaudeProvider(QString chatUrl = defaultChatUrl(), AuthManager &auth = AuthManager::shared());

    ExplanationResult explain(const QString &text, const QString &context, AppLanguage language,
                              CancellationToken *token) override;
    ExplanationResult explainStream(const QString &text, const QString &context, AppLanguage language,
                                    const TokenHandler &onToken, const RemainingHandler &onRemaining,
                                    CancellationToken *token) override;
    QString explainStreamMultiTurn(const QList<ChatMessage> &messages, AppLanguage language,
                                   const TokenHandler &onToken, const RemainingHandler &onRemaining,
                                   CancellationToken *token) override;

    QString chatUrl() const { return m_chatUrl; }

    // The selection in double quotes after the looked-up prefix; the context, when
    // there is one, on a line of its own after its prefix.
    static QString buildUserMessage(const QString &text, const QString &context);
    // A conversation sends at most this many of its latest messages.
    static constexpr qsizetype conversationWindow = 10;
    // "X-Usage-Remaining": an optional sign, then decimal digits only, within 64 bits.
    static std::optional<qint64> parseUsageRemaining(const QByteArray &value);

private:
    struct Callbacks;
    struct Attempt;

    ExplanationResult streamRequest(const QJsonObject &body, const Callbacks &callbacks,
                                    CancellationToken *token) const;
    ExplanationResult streamWithRetries(const QByteArray &json, const Callbacks &callbacks,
                                        CancellationToken *token) const;
    Attempt runAttempt(const QByteArray &body, const Callbacks &callbacks, CancellationToken *token) const;
    HttpRequest buildRequest(const QByteArray &body, const QString &accessToken) const;

    const QString m_chatUrl;
    AuthManager &m_auth;
};
