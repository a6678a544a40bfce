#pragma once

#include "Infrastructure/CancellationToken.h"

#include <QObject>

#include <chrono>

class QCoreApplication;
class QThreadPool;

// The one owner of the process's end. When the application is about to quit it
// cancels every piece of background work (capture, chat request, update check,
// crash-report sending: all tied to `token`; and the sign-in exchanges, which only
// quitting ends), waits a moment for the
// pool to drain, hands what this process holds on the clipboard to the session's
// clipboard manager, and only then lets the application object go. Nothing a worker
// waits for (a server, a frozen program) can hold the exit.
class ApplicationShutdown : public QObject
{
    Q_OBJECT

public:
    // The workers notice the cancel within milliseconds; this only bounds a straggler.
    static constexpr std::chrono::milliseconds drainLimit{300};
    // A clipboard manager copies a clipboard in milliseconds; one that hangs gets this long.
    static constexpr std::chrono::milliseconds clipboardHandOverLimit{400};

    explicit ApplicationShutdown(QCoreApplication &application, CancellationTokenPtr token, QThreadPool &pool);

private:
    void run();

    CancellationTokenPtr m_token;
    QThreadPool &m_pool;
};
