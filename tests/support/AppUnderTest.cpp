/*
 * Starts the application and a fake backend as child processes for end-to-end tests, and watches
 * the running app from outside. AppUnderTest keeps the app's configuration in its own folder,
 * presets settings there before start, points the app at the backend through environment variables
 * and judges readiness by counting a fragment in a log file the app's stderr is appended to. Popup
 * presence comes from the desktop's windows for the app's pid, and relaunched instances are found
 * by scanning /proc for the same executable and settings folder. FakeBackendProgram starts the
 * backend in a folder of its own and learns its port from a file the backend writes there.
 */
#include "AppUnderTest.h"

#include "support/Desktop.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>

#include <csignal>

namespace {

constexpr int startTimeoutMs = 20000;

// Asks the process to end, then kills it after five seconds; a process that is not running returns
// at once.
void stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace

AppUnderTest::AppUnderTest(QString backendUrl, QString caFile)
    : m_backendUrl(std::move(backendUrl))
    , m_caFile(std::move(caFile))
{
    // A file, not a pipe: a relaunched instance inherits it and logs on into it after
    // the first process is gone.
    m_process.setStandardOutputFile(QProcess::nullDevice());
    // Appending keeps earlier starts' lines, which start() counts so it waits only for a new ready
    // line.
    m_process.setStandardErrorFile(logFile(), QIODevice::Append);
}

AppUnderTest::~AppUnderTest()
{
    // Relaunched instances get SIGTERM without waiting; the first process is then stopped and
    // waited for.
    stopRelaunched();
    stop(m_process);
}

// Tries the build folder's src, devbackend and tests subfolders in that order; a name found in
// none is returned bare, for QProcess to look up on PATH.
QString AppUnderTest::executable(const QString &name)
{
    // CTest names the build folder; programs run by hand live one level below it.
    const QString buildDir =
        qEnvironmentVariable("VANTEL_BUILD_DIR", QCoreApplication::applicationDirPath() + QStringLiteral("/.."));
    for (const QString &candidate :
         {buildDir + QStringLiteral("/src/") + name, buildDir + QStringLiteral("/devbackend/") + name,
          buildDir + QStringLiteral("/tests/") + name}) {
        if (QFile::exists(candidate))
            return candidate;
    }
    return name;
}

QString AppUnderTest::settingsFile() const
{
    return m_config.filePath(QStringLiteral("Vantel/Vantel.ini"));
}

std::unique_ptr<AppUnderTest> AppUnderTest::onboarded(QString backendUrl, QString caFile)
{
    auto app = std::make_unique<AppUnderTest>(std::move(backendUrl), std::move(caFile));
    // Settings are written before start, so the app opens past onboarding and in English.
    app->presetSettings(true, QStringLiteral("en"));
    return app;
}

void AppUnderTest::presetSettings(bool completedOnboarding, const QString &language)
{
    QSettings settings(settingsFile(), QSettings::IniFormat);
    settings.setValue(QStringLiteral("hasCompletedOnboarding"), completedOnboarding);
    if (!language.isEmpty()) {
        settings.setValue(QStringLiteral("ui_language"), language);
        settings.setValue(QStringLiteral("AppleLanguages"), QStringList{language});
    }
}

void AppUnderTest::setEnvironment(const QString &name, const QString &value)
{
    m_environment.insert(name, value);
}

bool AppUnderTest::start(const QString &readyFragment)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // With this, the app's settings land under the folder where settingsFile() points, and
    // runningInstances() recognises its processes by this same entry.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config.path());
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_config.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("VANTEL_BACKEND_URL"), m_backendUrl);
    environment.insert(QStringLiteral("VANTEL_WEB_HOST"), m_backendUrl);
    environment.insert(QStringLiteral("VANTEL_CA_FILE"), m_caFile);
    environment.insert(QStringLiteral("VANTEL_ANON_KEY"), QStringLiteral("e2e-anon-key"));
    environment.insert(QStringLiteral("VANTEL_LOG_PRIVATE"), QStringLiteral("1"));
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("com.vantel.app.*=true"));
    environment.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
    environment.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
    // Values from setEnvironment go in last and so override the defaults above.
    environment.insert(m_environment);
    m_process.setProcessEnvironment(environment);
    const QString ready = readyFragment.isEmpty() ? QStringLiteral("HotKey registered successfully") : readyFragment;
    // With one ready line already in the log from an earlier start, the wait below needs a second.
    const int startsBefore = log().count(ready);
    m_process.start(executable(QStringLiteral("vantel")), {});
    // False when the process does not start or no new ready line appears within 20 seconds.
    return m_process.waitForStarted(startTimeoutMs)
        && QTest::qWaitFor([&] { return log().count(ready) > startsBefore; }, startTimeoutMs);
}

QString AppUnderTest::logFile() const
{
    return m_config.filePath(QStringLiteral("app.log"));
}

bool AppUnderTest::showsPopup() const
{
    for (const QString &id : Desktop::visibleWindows(pid())) {
        // Any visible window of the app wider than 100 pixels counts as the popup; narrower
        // windows are not counted.
        if (const auto frame = Desktop::windowGeometry(id); frame && frame->width() > 100)
            return true;
    }
    return false;
}

QString AppUnderTest::log() const
{
    QFile file(logFile());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QStringList AppUnderTest::captureTraces() const
{
    // Each match runs from "capture: path" to the end of its line, since [^\n]* stops at the line
    // feed.
    static const QRegularExpression line(QStringLiteral("capture: path [^\\n]*"));
    QStringList traces;
    for (auto it = line.globalMatch(log()); it.hasNext();)
        traces.append(it.next().captured(0));
    return traces;
}

bool AppUnderTest::waitForLog(const QString &fragment, int timeoutMs, int occurrences)
{
    // Counts over the whole log, lines from earlier starts included.
    return QTest::qWaitFor([&] { return log().count(fragment) >= occurrences; }, timeoutMs);
}

QList<qint64> AppUnderTest::runningInstances() const
{
    // Our executable started with this settings folder: the first process and any
    // instance it relaunched.
    QList<qint64> pids;
    // Compared as canonical paths, since /proc/<pid>/exe resolves to the real file.
    const QString program = QFileInfo(executable(QStringLiteral("vantel"))).canonicalFilePath();
    // environ holds NUL-separated NAME=value entries; only processes with exactly this settings
    // folder match, which leaves out other runs of the same executable.
    const QByteArray marker = "XDG_CONFIG_HOME=" + m_config.path().toLocal8Bit();
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isNumber = false;
        // Non-numeric /proc entries are not processes and are skipped.
        const qint64 pid = entry.toLongLong(&isNumber);
        if (!isNumber || QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath() != program)
            continue;
        QFile environment(QStringLiteral("/proc/%1/environ").arg(pid));
        if (environment.open(QIODevice::ReadOnly) && environment.readAll().split('\0').contains(marker))
            pids.append(pid);
    }
    return pids;
}

void AppUnderTest::stopRelaunched()
{
    for (const qint64 pid : runningInstances()) {
        // The first process is left to stop(); every other instance gets SIGTERM without being
        // waited for.
        if (pid != m_process.processId())
            ::kill(pid_t(pid), SIGTERM);
    }
}

FakeBackendProgram::FakeBackendProgram(QStringList arguments)
    : m_arguments(std::move(arguments))
{
    // The backend's stderr shows in the test's own output.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

FakeBackendProgram::~FakeBackendProgram()
{
    stop(m_process);
}

bool FakeBackendProgram::start()
{
    const QString portFile = m_dir.filePath(QStringLiteral("port"));
    m_process.start(AppUnderTest::executable(QStringLiteral("vantel-fake-backend")),
                    QStringList{QStringLiteral("--dir"), m_dir.path(), QStringLiteral("--port-file"), portFile}
                        + m_arguments);
    // The backend writes the port file once it listens; if no file appears within 20 seconds,
    // start fails.
    const bool ready = QTest::qWaitFor([&] { return QFile::exists(portFile); }, startTimeoutMs);
    QFile file(portFile);
    if (!ready || !file.open(QIODevice::ReadOnly))
        return false;
    // Trimmed contents such as "8443\n" give 8443; an empty or non-numeric file gives 0, and start
    // returns false.
    m_port = file.readAll().trimmed().toInt();
    return m_port > 0;
}

QString FakeBackendProgram::caFile() const
{
    return m_dir.filePath(QStringLiteral("cert.pem"));
}
