// The tray menu: its items in order, the usage counter, the update item and the
// key equivalents, rebuilt from the state and the update checker.
#include "App/AppDelegate.h"
#include "App/VantelApp.h"
#include "AppState.h"
#include "Infrastructure/StringTables.h"
#include "Infrastructure/UserDefaults.h"
#include "Platform/GlobalHotKey.h"
#include "Services/HotKeyManager.h"
#include "Services/UpdateChecker.h"
#include "devbackend/FakeBackend.h"
#include "support/ScriptedProvider.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QMenu>
#include <QProcess>
#include <QtTest>

// Built during static initialisation, so it exists before main creates either application object.
static TestEnvironment env;

namespace {

// Milliseconds, shared by the QTRY_*_WITH_TIMEOUT polls and the QProcess waits.
constexpr int timeout = 10000;

// The menu as "name|text|enabled|shortcut" lines; separators as "-".
QStringList describe(const QMenu &menu)
{
    // One string per action, so a whole menu compares with QCOMPARE and a mismatch shows the full
    // line; an action with no shortcut ends in a bare "|", e.g. "share|Share Vantel…|on|".
    QStringList lines;
    for (const QAction *action : menu.actions()) {
        if (action->isSeparator()) {
            lines.append(QStringLiteral("-"));
            continue;
        }
        lines.append(QStringList{action->objectName(), action->text(),
                                 action->isEnabled() ? QStringLiteral("on") : QStringLiteral("off"),
                                 action->shortcut().toString()}
                         .join(u'|'));
    }
    return lines;
}

// The part of the menu present in every state; the usage counter or the update item goes in front
// of its leading separator. Index 3 is the hotkey hint, which the held-shortcut test replaces.
const QStringList fixedItems = {
    QStringLiteral("-"),
    QStringLiteral("settings|Settings…|on|Ctrl+,"),
    QStringLiteral("-"),
    QStringLiteral("hotkeyHint|Select text and press Alt+Space|off|"),
    QStringLiteral("share|Share Vantel…|on|"),
    QStringLiteral("-"),
    QStringLiteral("quit|Quit Vantel|on|Ctrl+Q"),
};

// A separate X client holding Alt+Space, as a desktop's own binding does.
int holdShortcut(int argc, char **argv)
{
    // Runs in the child started with --hold-shortcut; main takes this path before any QApplication
    // exists.
    QGuiApplication app(argc, argv);
    GlobalHotKey hotKey([] {});
    // A nonzero result means the key was not taken, so the child exits with status 1 and never
    // prints "holding".
    if (hotKey.registerKey() != 0)
        return 1;
    std::puts("holding");
    // stdout is usually fully buffered when it is a pipe, so without this flush the parent's
    // waitForReadyRead would time out.
    std::fflush(stdout);
    // Blocks until the parent kills the process, keeping Alt+Space held the whole time.
    return app.exec();
}

} // namespace

class TestVantelApp : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeBackend> m_backend;
    // Shared with the delegate, so tests can queue replies that the delegate's requests will
    // consume.
    std::shared_ptr<ScriptedProvider> m_provider;
    std::unique_ptr<AppDelegate> m_delegate;
    std::unique_ptr<UpdateChecker> m_updateChecker;
    // Every URL the update checker asked to open, in order; cleared in init.
    QList<QUrl> m_opened;

    QUrl releasePage() const { return QUrl(m_backend->baseUrlQ() + QStringLiteral("/releases/2.5.0")); }

    // Assigning to the unique_ptr destroys the previous checker, so call this before building a
    // VantelApp that holds a reference to it.
    void makeUpdateChecker(const QString &runningVersion)
    {
        m_updateChecker = std::make_unique<UpdateChecker>(QUrl(m_backend->baseUrlQ() + QStringLiteral("/version.json")),
                                                          runningVersion, [this](const QUrl &url) {
                                                              m_opened.append(url);
                                                              // Reporting success lets the checker treat the page
                                                              // as opened without launching a browser.
                                                              return true;
                                                          });
    }

private slots:
    void initTestCase()
    {
        m_backend = std::make_unique<FakeBackend>();
        // Done once for the whole run; each test only changes the version reply.
        m_backend->exportEnvironment();
    }

    void init()
    {
        m_provider = std::make_shared<ScriptedProvider>();
        m_delegate = std::make_unique<AppDelegate>(AppDelegate::Dependencies{m_provider, {}, {}});
        m_opened.clear();
        // Every test checks afresh.
        UserDefaults::open()->remove(QStringLiteral("lastUpdateCheckDate"));
        // The release page lies on the manifest's own host, as the checker requires.
        m_backend->setVersionReply(200,
                                   "{\"version\": \"v2.5.0\", \"downloadURL\": \"" + m_backend->baseUrl()
                                       + "/d.tar.gz\", \"releaseURL\": \"" + releasePage().toString().toStdString()
                                       + "\"}");
        // An older running version than the manifest's v2.5.0, so a check reports an update by
        // default.
        makeUpdateChecker(QStringLiteral("1.0.0"));
    }

    void cleanup()
    {
        // Lets any work still queued on the global pool finish before the delegate it may use is
        // destroyed.
        QThreadPool::globalInstance()->waitForDone();
        m_delegate.reset();
    }

    void usageCounterText_data()
    {
        QTest::addColumn<qint64>("remaining");
        QTest::addColumn<QString>("text");
        // The counter shows the uses consumed: 30 minus remaining, so 27 gives 3.
        QTest::newRow("27 left") << qint64(27) << QStringLiteral("3 of 30 uses");
        QTest::newRow("all left") << qint64(30) << QStringLiteral("0 of 30 uses");
        QTest::newRow("none left") << qint64(0) << QStringLiteral("30 of 30 uses");
        // No clamping: 33 remaining gives 30 − 33 = −3.
        QTest::newRow("above the limit") << qint64(33) << QStringLiteral("-3 of 30 uses");
    }

    void usageCounterText()
    {
        QFETCH(qint64, remaining);
        QFETCH(QString, text);
        QCOMPARE(VantelApp::usageCounterText(remaining), text);
    }

    void beginsWithSeparatorBeforeAnyUsage()
    {
        VantelApp tray(*m_delegate, *m_updateChecker);
        QCOMPARE(describe(tray.menu()), fixedItems);
        QVERIFY(!tray.trayIcon().icon().isNull());
    }

    void counterFollowsReportedUsage()
    {
        VantelApp tray(*m_delegate, *m_updateChecker);
        m_provider->enqueue(ScriptedProvider::Script().remaining(27).token(QStringLiteral("An answer.")));
        // The hotkey path sends a request to the scripted provider, whose reply reports 27
        // remaining.
        m_delegate->appState().handleHotKey(1, ExtractedText{QStringLiteral("word"), QString()}, QPoint(10, 10));
        QTRY_COMPARE_WITH_TIMEOUT(m_delegate->appState().remainingUsage(), std::optional<qint64>(27), timeout);
        // The counter is disabled and placed in front of the fixed items.
        QCOMPARE(describe(tray.menu()), QStringList{QStringLiteral("usageCounter|3 of 30 uses|off|")} + fixedItems);
    }

    void updateItemOpensReleasePage()
    {
        VantelApp tray(*m_delegate, *m_updateChecker);
        m_updateChecker->checkIfNeeded();
        QTRY_VERIFY_WITH_TIMEOUT(m_updateChecker->updateAvailable(), timeout);
        // The update arrived after the menu was built: opening it shows the item.
        emit tray.menu().aboutToShow();
        const QStringList items = describe(tray.menu());
        // The manifest's "v2.5.0" is shown without its leading "v".
        QCOMPARE(items.first(), QStringLiteral("updateItem|Update Available: 2.5.0|on|"));
        QCOMPARE(items.mid(1), fixedItems);
        // The update item is first, so triggering it must pass the release page to the opener
        // exactly once.
        tray.menu().actions().first()->trigger();
        QCOMPARE(m_opened, QList<QUrl>{releasePage()});
    }

    void noUpdateItemForSameVersion()
    {
        // Equal versions mean no update, so updateAvailable never turns true and the test waits on
        // checkFinished instead.
        makeUpdateChecker(QStringLiteral("2.5.0"));
        VantelApp tray(*m_delegate, *m_updateChecker);
        QSignalSpy finished(m_updateChecker.get(), &UpdateChecker::checkFinished);
        m_updateChecker->checkIfNeeded();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, timeout);
        emit tray.menu().aboutToShow();
        QCOMPARE(describe(tray.menu()), fixedItems);
    }

    void settingsItemShowsOneWindow()
    {
        VantelApp tray(*m_delegate, *m_updateChecker);
        // Looked up anew each time, since opening the menu can rebuild its actions and an earlier
        // pointer may no longer be in it.
        const auto settingsItem = [&] { return tray.menu().findChild<QAction *>(QStringLiteral("settings")); };
        settingsItem()->trigger();
        // A QPointer goes null if the window is deleted, so the later comparison also catches a
        // closed window being destroyed.
        QPointer<QWidget> window = m_delegate->settingsWindow();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        window->close();
        emit tray.menu().aboutToShow();
        settingsItem()->trigger();
        // A second trigger must reuse and show the same window, not create another.
        QCOMPARE(m_delegate->settingsWindow(), window.data());
        QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), timeout);
    }

    // Runs last: the shortcut stays registered in this process afterwards.
    void hintSaysWhenAnotherProgramHoldsTheShortcut()
    {
        QProcess holder;
        // Starts this same test binary; main sees the flag and runs holdShortcut.
        holder.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold-shortcut")});
        // Waits for the child's "holding" line, after which the key is known to be taken.
        QVERIFY(holder.waitForReadyRead(timeout));
        VantelApp tray(*m_delegate, *m_updateChecker);
        // The registration failure is expected; QtTest fails the test if this message does not
        // appear.
        QTest::ignoreMessage(QtCriticalMsg, "Failed to register hotkey. Status: 10");
        HotKeyManager::shared().start();
        QCOMPARE(HotKeyManager::shared().registration(), HotKeyManager::Registration::HeldByAnotherProgram);
        QStringList held = fixedItems;
        held[3] = QStringLiteral("hotkeyHint|Alt+Space is held by another program|off|");
        QCOMPARE(describe(tray.menu()), held);
        // Opening the menu looks again: still held, still said.
        emit tray.menu().aboutToShow();
        QCOMPARE(describe(tray.menu()), held);

        // Freed: the next opening of the menu takes the key, and the hint is the usual one.
        holder.kill();
        QVERIFY(holder.waitForFinished(timeout));
        // The lambda runs on each retry, so every poll reopens the menu and retries registration
        // until the freed key can be taken.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                emit tray.menu().aboutToShow();
                return HotKeyManager::shared().registration() == HotKeyManager::Registration::Registered;
            }(),
            timeout);
        QCOMPARE(describe(tray.menu()), fixedItems);
    }
};

int main(int argc, char **argv)
{
    if (argc > 1 && QByteArray(argv[1]) == "--hold-shortcut")
        return holdShortcut(argc, argv);
    QApplication app(argc, argv);
    // Closing the settings window in settingsItemShowsOneWindow would otherwise quit the
    // application during the test.
    QApplication::setQuitOnLastWindowClosed(false);
    // English tables, matching the literal menu texts the tests expect.
    StringTables::install(QStringLiteral("en"));
    TestVantelApp test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_VantelApp.moc"
