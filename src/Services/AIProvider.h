#pragma once

#include "Infrastructure/CancellationToken.h"
#include "Models/AppLanguage.h"
#include "Models/ChatMessage.h"
#include "Models/ExplanationResult.h"

#include <QList>

#include <functional>

// An explanation provider. Every operation blocks (call it on a worker thread),
// throws on failure, and throws CancelledError once `token` is cancelled. The
// callbacks run on the main thread, each before the operation returns.
class AIProvider
{
public:
    using TokenHandler = std::function<void(const QString &piece)>;
    using RemainingHandler = std::function<void(qint64 remaining)>;

    virtual ~AIProvider() = default;

    virtual ExplanationResult explain(const QString &text, const QString &context, AppLanguage language,
                                      CancellationToken *token) = 0;
    virtual ExplanationResult explainStream(const QString &text, const QString &context, AppLanguage language,
                                            const TokenHandler &onToken, const RemainingHandler &onRemaining,
                                            CancellationToken *token) = 0;
    virtual QString explainStreamMultiTurn(const QList<ChatMessage> &messages, AppLanguage language,
                                           const TokenHandler &onToken, const RemainingHandler &onRemaining,
                                           CancellationToken *token) = 0;
};
