// The global shortcut in the headless desktop: presses sent through XTest reach the
// grab, each with the window that was active at that press; a second grabber fails.
#include "Platform/RunningApplication.h"
#include "Services/HotKeyManager.h"
#include "support/TestEnvironment.h"

#include <QGuiApplication>
#include <QProcess>
#include <QtTest>

#include <memory>

namespace {

TestEnvironment environment;

constexpr int startTimeout = 15000;

bool isFrontmost(const QProcess &process)
{
    const auto frontmost = RunningApplication::frontmost();
    return frontmost && frontmost->pid == process.processId();
}

std::unique_ptr<QProcess> startTerminal()
{
    auto terminal = std::make_unique<QProcess>();
    terminal->start(QStringLiteral("xterm"), {QStringLiteral("-e"), QStringLiteral("sleep"), QStringLiteral("30")});
    return terminal;
}

void xdotool(const QStringList &arguments)
{
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), arguments), 0);
}

// Started as a separate X client, which the server must refuse the same grab.
int runSecondGrabber(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    HotKeyManager::shared().start();
    return 0;
}

} // namespace

class TestE2eHotKey : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QTest::ignoreMessage(QtInfoMsg, "HotKey registered successfully. ⌥Space ready.");
        HotKeyManager::shared().start();
    }

    void eachPressDeliversItsFrontmostApplication()
    {
        QList<qint64> pids;
        bool onMainThread = true;
        HotKeyManager::shared().onHotKeyPressed = [&](const std::optional<RunningApplication> &app) {
            onMainThread = onMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
            pids.append(app ? app->pid : 0);
        };

        // No window on the desktop yet: the press comes without an application.
        QVERIFY(!RunningApplication::frontmost());
        xdotool({QStringLiteral("key"), QStringLiteral("alt+space")});
        QTRY_COMPARE(pids, QList<qint64>{0});

        const auto first = startTerminal();
        QVERIFY(QTest::qWaitFor([&] { return isFrontmost(*first); }, startTimeout));
        xdotool({QStringLiteral("key"), QStringLiteral("alt+space")});
        QTRY_COMPARE(pids.size(), 2);

        const auto second = startTerminal();
        QVERIFY(QTest::qWaitFor([&] { return isFrontmost(*second); }, startTimeout));
        // Space released while Alt is still down: that release reaches the grab too.
        xdotool({QStringLiteral("keydown"), QStringLiteral("alt"), QStringLiteral("keydown"), QStringLiteral("space"),
                 QStringLiteral("keyup"), QStringLiteral("space"), QStringLiteral("keyup"), QStringLiteral("alt")});
        // A delivered key release would add a third entry (or put the first pid twice).
        QTRY_COMPARE(pids, (QList<qint64>{0, first->processId(), second->processId()}));
        QVERIFY(onMainThread);

        HotKeyManager::shared().onHotKeyPressed = nullptr;
        first->kill();
        second->kill();
        first->waitForFinished();
        second->waitForFinished();
    }

    void secondGrabberFailsAndLogsOnce()
    {
        QProcess grabber;
        grabber.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--second-grabber")});
        QVERIFY(grabber.waitForFinished(startTimeout));
        QCOMPARE(grabber.exitCode(), 0);
        const QString log = QString::fromUtf8(grabber.readAllStandardError());
        QCOMPARE(log.count(QStringLiteral("Failed to register hotkey. Status: 10")), 1);
        QVERIFY(!log.contains(QStringLiteral("registered successfully")));
    }
};

int main(int argc, char **argv)
{
    if (argc > 1 && QByteArray(argv[1]) == "--second-grabber")
        return runSecondGrabber(argc, argv);
    QGuiApplication app(argc, argv);
    TestE2eHotKey test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_e2e_hotkey.moc"
