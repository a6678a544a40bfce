/*
 * Sets up crash reporting for the process: it turns JSON templates into the crash handler's plan,
 * tracks one session in a file, and queues envelopes in a pending directory for a background
 * sender. start() creates the single reporter and runs begin(). begin() closes a session a
 * previous run left open, opens a new one, installs the handler and sends queued files on the
 * thread pool. close(), run at application quit, cancels sending, queues the session's exited
 * update and reinstalls the handler without a session. Pending file names sort by start time, then
 * by an order letter.
 */
#include "CrashReporter.h"

#include "CrashHandler.h"
#include "Envelope.h"
#include "EnvelopeSender.h"
#include "Infrastructure/AppConfig.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThreadPool>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

namespace {

QJsonObject exceptionFor(int signalNumber)
{
    const QString name = QString::fromLatin1(CrashHandler::signalName(signalNumber));
    const QJsonObject mechanism{
        {QStringLiteral("type"), QStringLiteral("signalhandler")},
        {QStringLiteral("handled"), false},
        {QStringLiteral("meta"),
         QJsonObject{{QStringLiteral("signal"),
                      QJsonObject{{QStringLiteral("number"), signalNumber}, {QStringLiteral("name"), name}}}}},
    };
    return QJsonObject{
        {QStringLiteral("values"),
         QJsonArray{QJsonObject{
             {QStringLiteral("type"), name},
             {QStringLiteral("value"), QString::fromLatin1(CrashHandler::signalDescription(signalNumber))},
             {QStringLiteral("mechanism"), mechanism},
         }}}};
}

} // namespace

void CrashReporter::start(const Options &options)
{
    // Only the first call creates a reporter; later calls do nothing, even with other options.
    static CrashReporter *reporter = nullptr;
    if (reporter)
        return;
    reporter = new CrashReporter(options); // lives as long as the process
    reporter->begin();
    if (auto *app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { reporter->close(); });
}

CrashReporter::CrashReporter(Options options)
    : m_options(std::move(options))
    , m_dsn(Dsn::parse(m_options.dsn))
{
    if (m_options.release.isEmpty())
        m_options.release = QStringLiteral("vantel@") + AppConfig::appVersion();
    m_directory = !m_options.cacheDirectory.isEmpty()
        ? m_options.cacheDirectory
        : QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/crash-reports");
}

CrashReporter::~CrashReporter()
{
    if (!isEnabled())
        return;
    CrashHandler::uninstall();
    m_token->cancel();
    m_sending.waitForFinished();
}

QString CrashReporter::sdkVersion()
{
    return AppConfig::appVersion();
}

QString CrashReporter::pendingDirectory() const
{
    return m_directory + QStringLiteral("/pending");
}

QString CrashReporter::sessionFile() const
{
    return m_directory + QStringLiteral("/session.json");
}

void CrashReporter::begin()
{
    // Nothing is set up when reporting is disabled or the pending directory can't be created.
    if (!isEnabled() || !QDir().mkpath(pendingDirectory()))
        return;
    m_startMs = QDateTime::currentMSecsSinceEpoch();
    // m_startMs and m_eventId fix the crash envelope's name and event id for the whole run; every
    // later installHandler() reuses them.
    m_eventId = QUuid::createUuid().toString(QUuid::Id128);
    // Must run before openSession(), which overwrites the same session file.
    closeAbandonedSession();
    if (m_options.enableAutoSessionTracking)
        openSession();
    installHandler();
    // Sends what earlier runs queued along with this start's abandoned and new session updates.
    sendPending();
}

void CrashReporter::close()
{
    if (!isEnabled() || m_closed)
        return;
    m_closed = true;
    // Sending stops here; the exited update below is only queued in the pending directory for a
    // later run to send.
    m_token->cancel();
    if (!m_session)
        return;
    // "exited" is final: a crash from here on must not report this session again.
    const CrashSession session = *m_session;
    // installHandler() reads m_session, so clearing it first leaves the new plan without a
    // session.
    m_session.reset();
    installHandler();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const double duration = double(session.started.msecsTo(now)) / 1000.0;
    const QJsonObject update = session.update(CrashSession::Status::Exited, false, now, duration);
    writePending(sessionEnvelope(update), QDateTime::currentMSecsSinceEpoch(), 'c');
    QFile::remove(sessionFile());
}

// A session file left by a run that neither quit cleanly nor crashed (a crash empties
// it) belongs to a run that was killed or hung: its session ends as abnormal.
void CrashReporter::closeAbandonedSession()
{
    QFile file(sessionFile());
    // No file means the previous run quit cleanly or had no session tracking.
    if (!file.open(QIODevice::ReadOnly))
        return;
    const std::optional<CrashSession> session = CrashSession::fromStored(file.readAll());
    file.close();
    if (session) {
        const QJsonObject update =
            session->update(CrashSession::Status::Abnormal, false, QDateTime::currentDateTimeUtc(), std::nullopt);
        writePending(sessionEnvelope(update), m_startMs, 'a');
    }
    // Removed whether or not a session was read back, so a stored session is closed only once.
    file.remove();
}

void CrashReporter::openSession()
{
    m_session = CrashSession::begin(m_options.release, m_options.environment);
    QSaveFile file(sessionFile());
    // If the file can't be written, this run has no session: no begin update and no session in the
    // crash plan.
    if (!file.open(QIODevice::WriteOnly) || file.write(m_session->toStored()) < 0 || !file.commit()) {
        m_session.reset();
        return;
    }
    const QJsonObject update = m_session->update(CrashSession::Status::Ok, true, m_session->started, 0.0);
    writePending(sessionEnvelope(update), m_startMs, 'b');
}

void CrashReporter::installHandler()
{
    CrashHandler::Plan plan;
    // Order 'z' sorts the crash envelope after this start's other envelopes; its name uses the
    // start time, not the crash time.
    plan.envelopePath = QFile::encodeName(pendingPath(m_startMs, 'z', m_eventId));
    plan.envelopeHeader = Envelope::compact(envelopeHeader(m_eventId));
    for (int signalNumber : CrashHandler::handledSignals())
        plan.events.append({signalNumber, crashEventTemplate(signalNumber)});
    if (m_session) {
        plan.session = crashedSessionTemplate();
        plan.sessionStartedMs = m_session->started.toMSecsSinceEpoch();
        plan.sessionPath = QFile::encodeName(sessionFile());
    }
    CrashHandler::install(plan);
}

QByteArray CrashReporter::crashEventTemplate(int signalNumber) const
{
    const QJsonObject event{
        {QStringLiteral("event_id"), m_eventId},
        {QStringLiteral("timestamp"), QString::fromLatin1(CrashHandler::timestampMark)},
        {QStringLiteral("platform"), QStringLiteral("native")},
        {QStringLiteral("level"), QStringLiteral("fatal")},
        {QStringLiteral("release"), m_options.release},
        {QStringLiteral("environment"), m_options.environment},
        {QStringLiteral("exception"), exceptionFor(signalNumber)},
    };
    return Envelope::compact(event);
}

QByteArray CrashReporter::crashedSessionTemplate() const
{
    CrashSession crashed = *m_session;
    // The crashed update counts the crash as one more error; its timestamp and duration become
    // placeholders the handler fills.
    crashed.errors += 1;
    QJsonObject update = crashed.update(CrashSession::Status::Crashed, false, m_session->started, std::nullopt);
    update.insert(QStringLiteral("timestamp"), QString::fromLatin1(CrashHandler::timestampMark));
    update.insert(QStringLiteral("duration"), QString::fromLatin1(CrashHandler::durationMark));
    return Envelope::compact(update);
}

QByteArray CrashReporter::sessionEnvelope(const QJsonObject &update) const
{
    const Envelope::Item item{{{QStringLiteral("type"), QStringLiteral("session")}}, Envelope::compact(update)};
    return Envelope{envelopeHeader(), {item}}.serialize();
}

QJsonObject CrashReporter::envelopeHeader(const QString &eventId) const
{
    QJsonObject header{{QStringLiteral("sdk"),
                        QJsonObject{{QStringLiteral("name"), sdkName()}, {QStringLiteral("version"), sdkVersion()}}}};
    // An empty id leaves event_id out, as for session envelopes.
    if (!eventId.isEmpty())
        header.insert(QStringLiteral("event_id"), eventId);
    return header;
}

// Names sort in the order the envelopes were made: time, then `order` among those of
// one start (abandoned session, new session, crash).
QString CrashReporter::pendingPath(qint64 ms, char order, const QString &id) const
{
    return QStringLiteral("%1/%2-%3-%4%5")
        .arg(pendingDirectory())
        .arg(ms, 13, 10, QLatin1Char('0'))
        .arg(QString(QLatin1Char(order)), id, EnvelopeSender::pendingSuffix());
}

void CrashReporter::writePending(const QByteArray &envelope, qint64 ms, char order)
{
    QSaveFile file(pendingPath(ms, order, QUuid::createUuid().toString(QUuid::Id128)));
    // Committed only when the whole envelope was written; otherwise QSaveFile discards its
    // temporary file, so no partial envelope appears.
    if (file.open(QIODevice::WriteOnly) && file.write(envelope) == envelope.size())
        file.commit();
}

void CrashReporter::sendPending()
{
    const EnvelopeSender sender(*m_dsn, clientName(), pendingDirectory());
    // The task holds its own copy of the token pointer, so cancelling m_token in close() or the
    // destructor reaches the running send.
    const CancellationTokenPtr token = m_token;
    m_sending = QtConcurrent::run(QThreadPool::globalInstance(), [sender, token] { sender.sendPending(token.get()); });
}
