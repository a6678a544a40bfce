// Quitting the real app from its tray menu while background work is stuck on another
// process: a capture in an application that stopped answering, and a sign-in whose
// server accepts the connection and never answers. The app ends within a second.
#include "support/AccessibilityBus.h"
#include "support/AppUnderTest.h"
#include "support/Desktop.h"
#include "support/TestEnvironment.h"
#include "support/TextWindow.h"
#include "support/TrayHost.h"

#include <QElapsedTimer>
#include <QtTest>

#include <arpa/inet.h>
#include <csignal>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

TestEnvironment environment;

constexpr int timeout = 20000;
// How long the app may take to end after Quit is chosen.
constexpr int quitLimitMs = 1000;

// Stops a process as a hung program is stopped, and lets it run again at the end.
class Frozen
{
public:
    explicit Frozen(qint64 pid)
        : m_pid(pid_t(pid))
    {
        ::kill(m_pid, SIGSTOP);
    }
    ~Frozen() { ::kill(m_pid, SIGCONT); }

private:
    pid_t m_pid;
};

// A server that accepts connections and never says a word: the system completes each
// connection for the listening socket, and nobody reads or writes on it.
class SilentServer
{
public:
    SilentServer()
        : m_socket(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_socket, reinterpret_cast<sockaddr *>(&address), length) == 0 && ::listen(m_socket, 16) == 0
            && ::getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~SilentServer() { ::close(m_socket); }
    int port() const { return m_port; }

private:
    int m_socket;
    int m_port = 0;
};

} // namespace

class TestE2eQuit : public QObject
{
    Q_OBJECT

    AccessibilityBus::Restorer m_accessibility;
    std::unique_ptr<TrayHost> m_tray;

    // Chooses Quit, the last item of the open tray menu, and returns how long the app
    // took to end; -1 when it did not.
    static qint64 chooseQuit(AppUnderTest &app)
    {
        // Counted from before the keys go out: an upper bound.
        QElapsedTimer sinceQuit;
        sinceQuit.start();
        Desktop::xdotool({QStringLiteral("key"), QStringLiteral("Up"), QStringLiteral("Return")});
        if (!app.process().waitForFinished(timeout))
            return -1;
        qInfo("ended %lld ms after Quit", sinceQuit.elapsed());
        return sinceQuit.elapsed();
    }

private slots:
    void initTestCase()
    {
        REQUIRE_ACCESSIBILITY_BUS(m_accessibility.busAvailable());
        AccessibilityBus::setEnabled(true);
        m_tray = std::make_unique<TrayHost>();
        QVERIFY(m_tray->isRunning());
    }

    void cleanupTestCase() { m_tray.reset(); }

    // The capture waits on the frozen window (its PRIMARY selection, then the clipboard
    // it copied to before it stopped): Quit cancels it. The window is off the
    // accessibility bus, where a frozen application would cost the capture a single
    // time-out and end it before Quit.
    void quitDuringCaptureInFrozenApplication()
    {
        FakeBackendProgram backend;
        QVERIFY(backend.start());
        AppUnderTest app(backend.baseUrl(), backend.caFile());
        app.presetSettings(true, QStringLiteral("en"));
        QVERIFY2(app.start(), qPrintable(app.log()));
        TextWindow editor(QStringLiteral("Some words before. The selected words. And after."),
                          QStringLiteral("selected"), TextWindow::Toolkit::GtkOffBus);
        QVERIFY(editor.waitUntilFocused());
        Desktop::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+c")});
        QTRY_COMPARE_WITH_TIMEOUT(Desktop::clipboardText(), QStringLiteral("selected"), timeout);

        const Frozen frozen(editor.pid());
        const qsizetype before = app.captureTraces().size();
        Desktop::holdShortcut(80);
        // Each request to a window that does not answer waits out its limit: Quit
        // lands while the capture runs.
        QVERIFY(TrayHost::openMenu(app.pid()));
        QCOMPARE(app.captureTraces().size(), before);
        const qint64 quitMs = chooseQuit(app);
        QVERIFY2(quitMs >= 0, qPrintable(app.log().right(3000)));
        QVERIFY2(quitMs <= quitLimitMs, qPrintable(QStringLiteral("ended %1 ms after Quit").arg(quitMs)));
        QCOMPARE(app.process().exitStatus(), QProcess::NormalExit);
    }

    // The start-up sign-in (and the update check) wait on a server that accepted the
    // connection and says nothing: Quit cancels them.
    void quitDuringStalledSignIn()
    {
        const SilentServer silent;
        QVERIFY(silent.port() > 0);
        AppUnderTest app(QStringLiteral("https://127.0.0.1:%1").arg(silent.port()), QString());
        app.presetSettings(true, QStringLiteral("en"));
        QVERIFY2(app.start(), qPrintable(app.log()));
        QVERIFY2(app.waitForLog(QStringLiteral("signing up with email")), qPrintable(app.log()));

        QVERIFY(TrayHost::openMenu(app.pid()));
        const qint64 quitMs = chooseQuit(app);
        QVERIFY2(quitMs >= 0, qPrintable(app.log().right(3000)));
        QVERIFY2(quitMs <= quitLimitMs, qPrintable(QStringLiteral("ended %1 ms after Quit").arg(quitMs)));
        QCOMPARE(app.process().exitStatus(), QProcess::NormalExit);
    }
};

QTEST_MAIN(TestE2eQuit)
#include "tst_e2e_quit.moc"
