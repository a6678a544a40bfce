// Tab with the real app, as a person meets it: after a capture the keyboard focus
// stays in the GTK window the text came from, and the explanation popup has no input
// bar. Tab (Shift+Tab) held there moves the keyboard into the popup, to its first
// (last) button, from where Tab goes on between its buttons and Return or Space press
// them. Without a popup, and once it has closed, Tab is the window's own.
#include "support/AccessibilityBus.h"
#include "support/AppUnderTest.h"
#include "support/Desktop.h"
#include "support/TestEnvironment.h"
#include "support/TextWindow.h"

#include <QCoreApplication>
#include <QtTest>

#include <memory>

namespace {

TestEnvironment environment;

constexpr int timeout = 20000;
const QString sampleText = QStringLiteral("Some words before. The mitochondria is the powerhouse of the cell.");
const QString tab = QStringLiteral("Tab");
const QStringList shiftTab{QStringLiteral("shift"), tab};
const QString answerEnd = QStringLiteral("as it streams.");

// How many Tab presses `window` has received (Shift+Tab counts as ISO_Left_Tab).
int tabsReceived(TextWindow &window)
{
    return int(window.keysReceived().count(tab));
}

// Whether the popup shows the answer as streamed to its end, and the stream has ended:
// the follow-up button, disabled while an answer streams, is the last stop only then.
bool answerComplete(qint64 pid)
{
    bool shown = false;
    bool followUpEnabled = false;
    for (const Desktop::AccessibleObject &object : Desktop::accessibleObjects(pid)) {
        shown = shown || (object.showing && object.role == QStringLiteral("label") && object.text.contains(answerEnd));
        followUpEnabled = followUpEnabled
            || (object.showing && object.role == QStringLiteral("push button")
                && object.name == QStringLiteral("Ask a follow-up") && object.enabled);
    }
    return shown && followUpEnabled;
}

QString button(const char *name)
{
    return QStringLiteral("push button: ") + QLatin1String(name);
}

} // namespace

class TestE2eTab : public QObject
{
    Q_OBJECT

    AccessibilityBus::Restorer m_accessibility;
    FakeBackendProgram m_backend;
    std::unique_ptr<AppUnderTest> m_app;
    std::unique_ptr<TextWindow> m_editor;
    QString m_editorWindow;

    // Captures the editor's selection with a person's press and waits until the
    // popup shows the whole answer, the keyboard still in the editor.
    bool openPopup()
    {
        if (!m_editor->waitUntilFocused())
            return false;
        Desktop::xdotool({QStringLiteral("mousemove"), QStringLiteral("520"), QStringLiteral("300")});
        Desktop::holdShortcut();
        return QTest::qWaitFor([&] { return m_app->showsPopup() && answerComplete(m_app->pid()); }, timeout);
    }

    // The popup has closed and Tab is the editor's again.
    void verifyTabIsTheEditors()
    {
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->showsPopup(), timeout);
        QVERIFY(m_editor->waitUntilFocused());
        const int before = tabsReceived(*m_editor);
        Desktop::holdKeys({tab});
        QTRY_COMPARE_WITH_TIMEOUT(tabsReceived(*m_editor), before + 1, timeout);
    }

private slots:
    void initTestCase()
    {
        REQUIRE_ACCESSIBILITY_BUS(m_accessibility.busAvailable());
        AccessibilityBus::setEnabled(true);
        QVERIFY(m_backend.start());
        m_app = AppUnderTest::onboarded(m_backend.baseUrl(), m_backend.caFile());
        QVERIFY2(m_app->start(), qPrintable(m_app->log()));
    }

    void init()
    {
        m_editor = std::make_unique<TextWindow>(sampleText, QStringLiteral("powerhouse"));
        QVERIFY(m_editor->waitUntilFocused());
        m_editorWindow = Desktop::activeWindow();
    }

    void cleanup()
    {
        if (QTest::currentTestFailed()) {
            Desktop::screenshot(QStringLiteral("e2e-tab-failed-") + QString::fromLatin1(QTest::currentTestFunction()));
            qWarning().noquote() << "app log:" << m_app->log().right(3000);
        }
        // A test that stopped early leaves no popup behind.
        if (m_app->showsPopup()) {
            Desktop::holdShortcut();
            QVERIFY(QTest::qWaitFor([&] { return !m_app->showsPopup(); }, timeout));
        }
        m_editor.reset();
    }

    // (Tab replaces the editor's selection: each test has an editor of its own.)
    void tabIsTheWindowsWithoutPopup()
    {
        Desktop::holdKeys({tab});
        QTRY_COMPARE_WITH_TIMEOUT(tabsReceived(*m_editor), 1, timeout);
        QVERIFY(!m_app->showsPopup());
    }

    void tabMovesTheKeyboardIntoThePopup_data()
    {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("entered");
        QTest::addColumn<QString>("thenTab");
        QTest::newRow("Tab: first button") << QStringList{tab} << button("Copy answer") << button("Close");
        QTest::newRow("Shift+Tab: last button") << shiftTab << button("Ask a follow-up") << button("Copy answer");
    }

    void tabMovesTheKeyboardIntoThePopup()
    {
        QFETCH(QStringList, keys);
        QFETCH(QString, entered);
        QFETCH(QString, thenTab);

        QVERIFY2(openPopup(), qPrintable(m_app->log().right(3000)));
        QCOMPARE(Desktop::activeWindow(), m_editorWindow);
        const qint64 pid = m_app->pid();
        Desktop::holdKeys(keys);
        QTRY_COMPARE_WITH_TIMEOUT(Desktop::focusedObject(pid), entered, timeout);
        QVERIFY(Desktop::activeWindow() != m_editorWindow);
        // Within the popup Tab is ours, and goes on between its buttons.
        Desktop::holdKeys({tab});
        QTRY_COMPARE_WITH_TIMEOUT(Desktop::focusedObject(pid), thenTab, timeout);
        QVERIFY(m_app->showsPopup());
        QCOMPARE(tabsReceived(*m_editor), 0);

        Desktop::holdKeys({QStringLiteral("Escape")});
        verifyTabIsTheEditors();
    }

    // Return and Space press the focused button: Copy answer copies, Close closes and
    // gives Tab back.
    void buttonsPressFromTheKeyboard()
    {
        QVERIFY2(openPopup(), qPrintable(m_app->log().right(3000)));
        const qint64 pid = m_app->pid();
        Desktop::holdKeys({tab});
        QTRY_COMPARE_WITH_TIMEOUT(Desktop::focusedObject(pid), button("Copy answer"), timeout);
        Desktop::holdKeys({QStringLiteral("Return")});
        QTRY_VERIFY_WITH_TIMEOUT(Desktop::clipboardText().endsWith(answerEnd), timeout);
        QVERIFY2(Desktop::clipboardText().startsWith(QStringLiteral("“powerhouse” is the text you selected.")),
                 qPrintable(Desktop::clipboardText()));

        Desktop::holdKeys({tab});
        QTRY_COMPARE_WITH_TIMEOUT(Desktop::focusedObject(pid), button("Close"), timeout);
        Desktop::holdKeys({QStringLiteral("space")});
        verifyTabIsTheEditors();
        QCOMPARE(tabsReceived(*m_editor), 1);
    }

    // Closed by the shortcut, with the keyboard never taken, the popup gives Tab back too.
    void shortcutGivesTabBack()
    {
        QVERIFY2(openPopup(), qPrintable(m_app->log().right(3000)));
        Desktop::holdShortcut();
        verifyTabIsTheEditors();
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TestE2eTab test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_e2e_tab.moc"
