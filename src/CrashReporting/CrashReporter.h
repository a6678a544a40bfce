#pragma once

#include "CrashSession.h"
#include "Dsn.h"
#include "Infrastructure/Shutdown.h"

#include <QFuture>
#include <QString>

#include <optional>

// Our own crash-reporting client: a fatal signal writes an event (and the crashed
// session) to a file in the cache folder; the next start sends what is pending to
// the project's envelope endpoint. With session tracking, each run is a session kept
// on disk and closed as "exited" on a clean quit; one found still open at start is
// closed as "abnormal". Without a DSN it does nothing at all.
class CrashReporter
{
public:
    struct Options
    {
        QString dsn;
        // Concerns performance traces, which this client never sends.
        double tracesSampleRate = 0.0;
        bool enableAutoSessionTracking = false;
        // Empty: the user's cache folder (QStandardPaths::CacheLocation)/crash-reports.
        QString cacheDirectory;
        // Empty: "vantel@" and the application version.
        QString release;
        QString environment = QStringLiteral("production");
    };

    // Main thread, once, at start-up: starts the process's reporter and closes its
    // session when the application quits.
    static void start(const Options &options);

    explicit CrashReporter(Options options);
    // Stops the handler and any sending; the session is left open (as after a kill).
    ~CrashReporter();
    CrashReporter(const CrashReporter &) = delete;
    CrashReporter &operator=(const CrashReporter &) = delete;

    // Prepares the crash handler, settles the previous session, opens a new one and
    // sends the pending envelopes off the main thread.
    void begin();
    // Clean quit: the open session becomes "exited" (sent at the next start).
    void close();

    bool isEnabled() const { return m_dsn.has_value(); }
    QString pendingDirectory() const;
    QString sessionFile() const;
    // The send started by begin(), for those who must wait for it.
    QFuture<void> sending() const { return m_sending; }

    static QString sdkName() { return QStringLiteral("vantel.native"); }
    static QString sdkVersion();
    static QString clientName() { return sdkName() + u'/' + sdkVersion(); }

private:
    void closeAbandonedSession();
    void openSession();
    void installHandler();
    QByteArray crashEventTemplate(int signalNumber) const;
    QByteArray crashedSessionTemplate() const;
    QByteArray sessionEnvelope(const QJsonObject &update) const;
    QJsonObject envelopeHeader(const QString &eventId = {}) const;
    void writePending(const QByteArray &envelope, qint64 ms, char order);
    QString pendingPath(qint64 ms, char order, const QString &id) const;
    void sendPending();

    Options m_options;
    std::optional<Dsn> m_dsn;
    QString m_directory;
    QString m_eventId;
    qint64 m_startMs = 0;
    std::optional<CrashSession> m_session;
    bool m_closed = false;
    // Sending stops at a clean quit, and when the application quits at all.
    CancellationTokenPtr m_token = Shutdown::linkedToken();
    QFuture<void> m_sending;
};
