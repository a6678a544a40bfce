// Escape with the real app, as a person meets it: after a capture the keyboard focus
// stays in the GTK window the text came from, and Escape held there closes the popup
// without reaching that window, with or without CapsLock or NumLock on. Without a popup, and after the app was killed
// with its popup showing, Escape is the window's own.
#include "support/AccessibilityBus.h"
#include "support/AppUnderTest.h"
#include "support/Desktop.h"
#include "support/TestEnvironment.h"
#include "support/TextWindow.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <csignal>
#include <memory>

namespace {

TestEnvironment environment;

constexpr int timeout = 20000;
const QString sampleText = QStringLiteral("Some words before. The mitochondria is the powerhouse of the cell.");
const QString escape = QStringLiteral("Escape");

// How many Escape presses `window` has received (it also gets Alt of the shortcut).
int escapesReceived(TextWindow &window)
{
    return int(window.keysReceived().count(QStringLiteral("Escape")));
}

// Whether the keyboard's lock `key` ("Caps_Lock", "Num_Lock") is on, as xset reports it.
bool lockIsOn(QString key)
{
    QProcess xset;
    xset.start(QStringLiteral("xset"), {QStringLiteral("q")});
    xset.waitForFinished(10000);
    const QString state = QString::fromUtf8(xset.readAllStandardOutput());
    return state.contains(QRegularExpression(key.replace(u'_', u' ') + QStringLiteral(":\\s+on")));
}

// A lock key (CapsLock, NumLock) on for as long as it lives.
class LockKey
{
public:
    explicit LockKey(QString key)
        : m_key(std::move(key))
    {
        toggle();
    }
    ~LockKey() { toggle(); }

private:
    void toggle() const
    {
        if (!m_key.isEmpty())
            Desktop::xdotool({QStringLiteral("key"), m_key});
    }
    QString m_key;
};

} // namespace

class TestE2eEscape : public QObject
{
    Q_OBJECT

    AccessibilityBus::Restorer m_accessibility;
    FakeBackendProgram m_backend;

    std::unique_ptr<AppUnderTest> startApp()
    {
        auto app = AppUnderTest::onboarded(m_backend.baseUrl(), m_backend.caFile());
        if (!app->start())
            qWarning().noquote() << app->log();
        return app;
    }

    // Captures the selection of `editor` with a person's press and waits for the popup.
    static bool openPopup(const AppUnderTest &app, TextWindow &editor)
    {
        if (!editor.waitUntilFocused())
            return false;
        Desktop::xdotool({QStringLiteral("mousemove"), QStringLiteral("520"), QStringLiteral("300")});
        Desktop::holdShortcut();
        return QTest::qWaitFor([&] { return app.showsPopup(); }, timeout);
    }

private slots:
    void initTestCase()
    {
        REQUIRE_ACCESSIBILITY_BUS(m_accessibility.busAvailable());
        AccessibilityBus::setEnabled(true);
        QVERIFY(m_backend.start());
    }

    void cleanup()
    {
        if (QTest::currentTestFailed())
            Desktop::screenshot(QStringLiteral("e2e-escape-failed-")
                                + QString::fromLatin1(QTest::currentTestFunction()));
    }

    void escapeClosesPopupWhileFocusStaysInGtkWindow_data()
    {
        QTest::addColumn<QString>("lock");
        QTest::newRow("no lock") << QString();
        QTest::newRow("CapsLock") << QStringLiteral("Caps_Lock");
        QTest::newRow("NumLock") << QStringLiteral("Num_Lock");
    }

    void escapeClosesPopupWhileFocusStaysInGtkWindow()
    {
        QFETCH(QString, lock);
        const LockKey locked(lock);
        QVERIFY(lock.isEmpty() || lockIsOn(lock));
        const auto app = startApp();
        QVERIFY(app->pid() > 0);
        TextWindow editor(sampleText, QStringLiteral("powerhouse"));
        QVERIFY(editor.waitUntilFocused());
        const QString editorWindow = Desktop::activeWindow();

        // No popup: Escape is the window's.
        Desktop::holdKeys({escape});
        QTRY_COMPARE_WITH_TIMEOUT(escapesReceived(editor), 1, timeout);

        for (int round = 0; round < 2; ++round) {
            QVERIFY2(openPopup(*app, editor), qPrintable(app->log().right(3000)));
            QCOMPARE(Desktop::activeWindow(), editorWindow);
            Desktop::holdKeys({escape});
            QTRY_VERIFY_WITH_TIMEOUT(!app->showsPopup(), timeout);
            // Consumed: the focused window never saw it.
            QCOMPARE(escapesReceived(editor), 1);
            QCOMPARE(Desktop::activeWindow(), editorWindow);
        }

        // Given back at the dismissal: the next Escape is the window's again.
        Desktop::holdKeys({escape});
        QTRY_COMPARE_WITH_TIMEOUT(escapesReceived(editor), 2, timeout);

        // Closed another way (the shortcut again), the popup gives Escape back too.
        QVERIFY(openPopup(*app, editor));
        Desktop::holdShortcut();
        QTRY_VERIFY_WITH_TIMEOUT(!app->showsPopup(), timeout);
        Desktop::holdKeys({escape});
        QTRY_COMPARE_WITH_TIMEOUT(escapesReceived(editor), 3, timeout);
    }

    // The X server drops a dead client's grabs: a killed app never keeps Escape.
    void killedAppLeavesEscapeFree()
    {
        const auto app = startApp();
        QVERIFY(app->pid() > 0);
        TextWindow editor(sampleText, QStringLiteral("mitochondria"));
        QVERIFY2(openPopup(*app, editor), qPrintable(app->log().right(3000)));

        ::kill(pid_t(app->pid()), SIGKILL);
        QVERIFY(app->process().waitForFinished(timeout));
        QVERIFY(editor.waitUntilFocused());
        Desktop::holdKeys({escape});
        QTRY_COMPARE_WITH_TIMEOUT(escapesReceived(editor), 1, timeout);
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TestE2eEscape test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_e2e_escape.moc"
