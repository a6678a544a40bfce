#pragma once

#include "Dsn.h"
#include "Infrastructure/CancellationToken.h"

#include <QString>

// Sends the envelopes waiting in a folder to the project's envelope endpoint, oldest
// first. A delivered envelope (2xx) is deleted, and so is one the service answers
// with another final status (it would be refused again). On 429 the rest wait until
// the time its Retry-After names has passed; without a connection they wait for the
// next start. Nothing is retried within a run.
class EnvelopeSender
{
public:
    EnvelopeSender(Dsn dsn, QString client, QString directory);

    // Blocking: for a worker thread.
    void sendPending(CancellationToken *token = nullptr) const;

    static QString pendingSuffix() { return QStringLiteral(".envelope"); }

private:
    enum class Outcome { Delivered, Refused, RateLimited, Unreachable };

    Outcome send(const QByteArray &envelope, CancellationToken *token) const;
    bool rateLimited() const;
    void rememberRetryAfter(const QByteArray &retryAfter) const;
    QString retryAfterFile() const;

    Dsn m_dsn;
    QString m_client;
    QString m_directory;
};
