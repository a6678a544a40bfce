// The whole road of an explanation with the real app: a GTK window with a selection,
// Alt+Space through XTest, the popup under the pointer with the fake backend's answer
// streaming into it, Alt+Space again to close; then an empty conversation and a
// question typed into the input bar.
#include "support/AccessibilityBus.h"
#include "support/AppUnderTest.h"
#include "support/Desktop.h"
#include "support/TestEnvironment.h"
#include "support/TextWindow.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

TestEnvironment environment;

constexpr int timeout = 20000;
const QPoint pointer(520, 300);
constexpr int inputBarHeight = 44;

struct AppWindow
{
    QString id;
    QRect frame;
};

// The app's visible windows, largest first (the popup before its input bar).
QList<AppWindow> appWindows(qint64 pid)
{
    QList<AppWindow> windows;
    for (const QString &id : Desktop::visibleWindows(pid)) {
        if (const auto frame = Desktop::windowGeometry(id); frame && frame->width() > 100)
            windows.append({id, *frame});
    }
    std::sort(windows.begin(), windows.end(),
              [](const AppWindow &a, const AppWindow &b) { return a.frame.height() > b.frame.height(); });
    return windows;
}

std::optional<AppWindow> popupWindow(qint64 pid)
{
    const QList<AppWindow> windows = appWindows(pid);
    for (const AppWindow &window : windows) {
        if (window.frame.height() != inputBarHeight)
            return window;
    }
    return std::nullopt;
}

// The popup's frame; empty while there is none.
QRect popupFrame(qint64 pid)
{
    const std::optional<AppWindow> popup = popupWindow(pid);
    return popup ? popup->frame : QRect();
}

std::optional<AppWindow> inputBar(qint64 pid)
{
    for (const AppWindow &window : appWindows(pid)) {
        if (window.frame.height() == inputBarHeight)
            return window;
    }
    return std::nullopt;
}

QRect inputBarFrame(qint64 pid)
{
    const std::optional<AppWindow> bar = inputBar(pid);
    return bar ? bar->frame : QRect();
}

// Where the input bar belongs: right under `popup`, as wide as it.
QRect frameUnder(const QRect &popup)
{
    return QRect(popup.x(), popup.y() + popup.height(), popup.width(), inputBarHeight);
}

// Presses the popup's copy button (the left of the two buttons in its header) and
// answers what it put on the clipboard.
QString copyAnswer(qint64 pid)
{
    const QRect popup = popupFrame(pid);
    std::optional<QRect> copyButton;
    for (const QRect &button : Desktop::accessibleFrames(pid, {}, QStringLiteral("push button"))) {
        if (popup.contains(button) && button.top() < popup.top() + 40 && (!copyButton || button.x() < copyButton->x()))
            copyButton = button;
    }
    if (!copyButton)
        return {};
    const QPoint middle = copyButton->center();
    Desktop::xdotool({QStringLiteral("mousemove"), QString::number(middle.x()), QString::number(middle.y())});
    Desktop::xdotool({QStringLiteral("click"), QStringLiteral("1")});
    return Desktop::clipboardText();
}

void pressShortcut()
{
    Desktop::xdotool({QStringLiteral("key"), QStringLiteral("alt+space")});
}

// The whole screen, as the root window reports it.
QRect screenFrame()
{
    const QString root = Desktop::xdotool({QStringLiteral("getdisplaygeometry")});
    const QStringList size = root.split(u' ');
    return size.size() == 2 ? QRect(0, 0, size[0].toInt(), size[1].toInt()) : QRect();
}

// What a screen reader finds of the app: role and name or text of every showing object.
QStringList readAloud(qint64 pid)
{
    QStringList lines;
    for (const Desktop::AccessibleObject &object : Desktop::accessibleObjects(pid)) {
        if (object.showing)
            lines.append(object.role + QStringLiteral(": ") + (object.text.isEmpty() ? object.name : object.text));
    }
    return lines;
}

bool readsAloud(qint64 pid, const QString &role, const QString &fragment)
{
    for (const QString &line : readAloud(pid)) {
        if (line.startsWith(role + QStringLiteral(": ")) && line.contains(fragment))
            return true;
    }
    return false;
}

// Tab, or Shift+Tab, held as a person presses it.
void pressTab(bool forward = true)
{
    Desktop::holdKeys(forward ? QStringList{QStringLiteral("Tab")}
                              : QStringList{QStringLiteral("shift"), QStringLiteral("Tab")});
}

} // namespace

class TestE2ePopup : public QObject
{
    Q_OBJECT

    AccessibilityBus::Restorer m_accessibility;
    // A fixed count, whatever the tests before spent: the header reads 30/30.
    FakeBackendProgram m_backend{{QStringLiteral("--usage-remaining"), QStringLiteral("30")}};
    std::unique_ptr<AppUnderTest> m_app;

    // The answer text is drawn, not exposed on the accessibility bus. In conversation
    // mode the popup keeps its height: the answer shows as its pixels changing from
    // `before`, then holding still.
    bool waitForPixelsSettled(const QRect &area, const QByteArray &before)
    {
        QByteArray last = before;
        QElapsedTimer stable;
        stable.start();
        return QTest::qWaitFor(
            [&] {
                const QByteArray now = Desktop::grabPixels(area);
                if (now != last) {
                    last = now;
                    stable.restart();
                }
                return last != before && stable.elapsed() > 1500;
            },
            timeout);
    }

private slots:
    void initTestCase()
    {
        REQUIRE_ACCESSIBILITY_BUS(m_accessibility.busAvailable());
        AccessibilityBus::setEnabled(true);
        QVERIFY(m_backend.start());
        m_app = AppUnderTest::onboarded(m_backend.baseUrl(), m_backend.caFile());
        QVERIFY2(m_app->start(), qPrintable(m_app->log()));
        QVERIFY2(m_app->waitForLog(QStringLiteral("authenticated, userId: ")), qPrintable(m_app->log()));
        QVERIFY(!m_app->log().contains(QStringLiteral("auth failed")));
    }

    void cleanup()
    {
        if (QTest::currentTestFailed()) {
            Desktop::screenshot(QStringLiteral("e2e-popup-failed-")
                                + QString::fromLatin1(QTest::currentTestFunction()));
            qWarning().noquote() << "app log:" << m_app->log().right(3000);
        }
        // A test that stopped early leaves no popup for the next one to toggle shut.
        if (!appWindows(m_app->pid()).isEmpty()) {
            pressShortcut();
            QVERIFY2(QTest::qWaitFor([&] { return appWindows(m_app->pid()).isEmpty(); }, timeout),
                     "the popup left open by the test closes");
        }
    }

    void explainsSelectionUnderPointer()
    {
        TextWindow editor(
            QStringLiteral("Some words before. The mitochondria is the powerhouse of the cell. And after."),
            QStringLiteral("powerhouse"));
        QVERIFY(editor.waitUntilFocused());
        const QString editorWindow = Desktop::activeWindow();
        Desktop::xdotool({QStringLiteral("mousemove"), QString::number(pointer.x()), QString::number(pointer.y())});

        pressShortcut();
        std::optional<AppWindow> popup;
        QTRY_VERIFY_WITH_TIMEOUT((popup = popupWindow(m_app->pid())).has_value(), timeout);
        // Centred under the pointer, 8 px below it (left edge once fully open).
        QTRY_COMPARE_WITH_TIMEOUT(popupFrame(m_app->pid()).topLeft(), QPoint(pointer.x() - 200, pointer.y() + 8),
                                  timeout);

        // The answer streams in to its end: its copy button copies all of it. The
        // header shows the usage the backend reported, the body the selection.
        QString copied;
        QTRY_VERIFY2_WITH_TIMEOUT((copied = copyAnswer(m_app->pid())).endsWith(QStringLiteral("as it streams.")),
                                  qPrintable(copied), timeout);
        QVERIFY2(copied.startsWith(QStringLiteral("“powerhouse” is the text you selected.")), qPrintable(copied));
        const QString shown = Desktop::accessibleText(m_app->pid());
        QVERIFY2(shown.contains(QStringLiteral("30/30")), qPrintable(shown));
        QVERIFY2(shown.contains(QStringLiteral("powerhouse")), qPrintable(shown));
        // The application the user works in keeps the keyboard.
        QCOMPARE(Desktop::activeWindow(), editorWindow);
        QVERIFY(!Desktop::screenshot(QStringLiteral("e2e-popup-explanation")).isEmpty());

        pressShortcut();
        QTRY_VERIFY_WITH_TIMEOUT(!popupWindow(m_app->pid()), timeout);
    }

    // A screen reader finds every control of the popup by its name, and the title, the
    // selection and the answer as text (without the answer's Markdown marks).
    void popupReadsThroughAccessibility()
    {
        TextWindow editor(QStringLiteral("The mitochondria is the powerhouse of the cell."),
                          QStringLiteral("powerhouse"));
        QVERIFY(editor.waitUntilFocused());
        Desktop::xdotool({QStringLiteral("mousemove"), QString::number(pointer.x()), QString::number(pointer.y())});
        pressShortcut();
        QTRY_VERIFY_WITH_TIMEOUT(popupWindow(m_app->pid()).has_value(), timeout);
        const qint64 pid = m_app->pid();
        QTRY_VERIFY2_WITH_TIMEOUT(readsAloud(pid, QStringLiteral("label"), QStringLiteral("as it streams.")),
                                  qPrintable(readAloud(pid).join(u'\n')), timeout);
        const QString all = readAloud(pid).join(u'\n');
        for (const QString &button :
             {QStringLiteral("Copy answer"), QStringLiteral("Close"), QStringLiteral("Ask a follow-up")})
            QVERIFY2(readsAloud(pid, QStringLiteral("push button"), button), qPrintable(all));
        QVERIFY2(readsAloud(pid, QStringLiteral("label"), QStringLiteral("VANTEL")), qPrintable(all));
        // The popup is a window with its title, and its counter says what it counts.
        bool titledWindow = false;
        for (const QString &role : Desktop::windowRoles())
            titledWindow = titledWindow || readsAloud(pid, role, QStringLiteral("VANTEL"));
        QVERIFY2(titledWindow, qPrintable(all));
        const QList<Desktop::AccessibleObject> objects = Desktop::accessibleObjects(pid);
        QVERIFY(std::any_of(objects.begin(), objects.end(), [](const Desktop::AccessibleObject &object) {
            return object.showing && object.role == QStringLiteral("label") && object.name == QStringLiteral("30/30")
                && object.description == QStringLiteral("30 of 30 uses left");
        }));
        QVERIFY2(readsAloud(pid, QStringLiteral("label"), QStringLiteral("powerhouse")), qPrintable(all));
        // Once the answer has typed out, as formatted.
        QTRY_VERIFY2_WITH_TIMEOUT(readsAloud(pid, QStringLiteral("label"),
                                             QStringLiteral("This is a sample explanation from the local "
                                                            "development backend.")),
                                  qPrintable(readAloud(pid).join(u'\n')), timeout);
        QVERIFY2(!readAloud(pid).join(u'\n').contains(QStringLiteral("**")), qPrintable(all));
        // No control goes unnamed.
        for (const Desktop::AccessibleObject &object : Desktop::accessibleObjects(pid)) {
            if (object.showing && object.role == QStringLiteral("push button"))
                QVERIFY2(!object.name.trimmed().isEmpty(), qPrintable(all));
        }

        pressShortcut();
        QTRY_VERIFY_WITH_TIMEOUT(!popupWindow(m_app->pid()), timeout);
    }

    // Tab from the input bar reaches the popup's buttons and comes back; the popup takes
    // the keyboard only then, and its buttons work from the keyboard.
    void keyboardReachesThePopupFromTheInputBar()
    {
        TextWindow editor(QStringLiteral("Nothing is selected in this window."), QString());
        QVERIFY(editor.waitUntilFocused());
        Desktop::xdotool({QStringLiteral("mousemove"), QString::number(pointer.x()), QString::number(pointer.y())});
        pressShortcut();
        const qint64 pid = m_app->pid();
        QTRY_VERIFY_WITH_TIMEOUT(inputBar(pid).has_value(), timeout);
        QTRY_COMPARE_WITH_TIMEOUT(Desktop::focusedObject(pid), QStringLiteral("text: Follow-up question"), timeout);
        for (const Desktop::AccessibleObject &object : Desktop::accessibleObjects(pid)) {
            if (object.showing && object.role == QStringLiteral("push button"))
                QVERIFY2(object.focusable, qPrintable(object.name));
        }

        pressTab();
        QTRY_COMPARE_WITH_TIMEOUT(Desktop::focusedObject(pid), QStringLiteral("push button: Send question"), timeout);
        pressTab();
        QTRY_COMPARE_WITH_TIMEOUT(Desktop::focusedObject(pid), QStringLiteral("push button: Copy answer"), timeout);
        QTRY_COMPARE_WITH_TIMEOUT(Desktop::activeWindow(), popupWindow(pid)->id, timeout);
        pressTab();
        QTRY_COMPARE_WITH_TIMEOUT(Desktop::focusedObject(pid), QStringLiteral("push button: Close"), timeout);
        QVERIFY(!Desktop::screenshot(QStringLiteral("e2e-popup-keyboard-focus")).isEmpty());
        pressTab(false);
        QTRY_COMPARE_WITH_TIMEOUT(Desktop::focusedObject(pid), QStringLiteral("push button: Copy answer"), timeout);
        Desktop::holdKeys({QStringLiteral("Return")});
        QTRY_COMPARE_WITH_TIMEOUT(Desktop::focusedObject(pid), QStringLiteral("push button: Answer copied"), timeout);

        // Back before the first button: the bar again, where typing goes on.
        pressTab(false);
        QTRY_COMPARE_WITH_TIMEOUT(Desktop::focusedObject(pid), QStringLiteral("push button: Send question"), timeout);
        QTRY_COMPARE_WITH_TIMEOUT(Desktop::activeWindow(), inputBar(pid)->id, timeout);
        pressTab();
        QTRY_VERIFY_WITH_TIMEOUT(Desktop::focusedObject(pid).startsWith(QStringLiteral("push button: Answer copied"))
                                     || Desktop::focusedObject(pid) == QStringLiteral("push button: Copy answer"),
                                 timeout);
        pressTab();
        QTRY_COMPARE_WITH_TIMEOUT(Desktop::focusedObject(pid), QStringLiteral("push button: Close"), timeout);
        Desktop::holdKeys({QStringLiteral("space")});
        QTRY_VERIFY_WITH_TIMEOUT(appWindows(pid).isEmpty(), timeout);
    }

    // Opened near the bottom edge, the empty conversation and its input bar lie
    // inside the screen, before and after a question and its answer fill it.
    void emptyConversationNearTheBottomStaysOnScreen()
    {
        TextWindow editor(QStringLiteral("Nothing is selected here either."), QString());
        QVERIFY(editor.waitUntilFocused());
        const QRect screen = screenFrame();
        QVERIFY(!screen.isEmpty());
        Desktop::xdotool(
            {QStringLiteral("mousemove"), QString::number(pointer.x()), QString::number(screen.bottom() - 10)});
        pressShortcut();
        QTRY_VERIFY_WITH_TIMEOUT(inputBar(m_app->pid()).has_value(), timeout);
        const auto bothInside = [&] {
            const QRect popup = popupFrame(m_app->pid());
            const QRect bar = inputBarFrame(m_app->pid());
            return !popup.isEmpty() && screen.contains(popup) && screen.contains(bar) && bar == frameUnder(popup);
        };
        QTRY_VERIFY2_WITH_TIMEOUT(bothInside(),
                                  qPrintable(QStringLiteral("popup %1,%2 %3x%4")
                                                 .arg(popupFrame(m_app->pid()).x())
                                                 .arg(popupFrame(m_app->pid()).y())
                                                 .arg(popupFrame(m_app->pid()).width())
                                                 .arg(popupFrame(m_app->pid()).height())),
                                  timeout);
        const QRect frame = popupFrame(m_app->pid());
        QTRY_COMPARE_WITH_TIMEOUT(Desktop::activeWindow(), inputBar(m_app->pid())->id, timeout);
        Desktop::xdotool({QStringLiteral("type"), QStringLiteral("What is a cell?")});
        const QByteArray empty = Desktop::grabPixels(frame);
        Desktop::xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        QVERIFY(waitForPixelsSettled(frame, empty));
        QVERIFY(bothInside());
        // The question and its answer are read as text, the bar's field and button by name.
        const qint64 pid = m_app->pid();
        const QString all = readAloud(pid).join(u'\n');
        QVERIFY2(readsAloud(pid, QStringLiteral("label"), QStringLiteral("What is a cell?")), qPrintable(all));
        QVERIFY2(readsAloud(pid, QStringLiteral("label"), QStringLiteral("is the text you selected")), qPrintable(all));
        QVERIFY2(readsAloud(pid, QStringLiteral("push button"), QStringLiteral("Send question")), qPrintable(all));
        QVERIFY2(all.contains(QStringLiteral("Follow-up question")), qPrintable(all));
        QVERIFY(!Desktop::screenshot(QStringLiteral("e2e-popup-near-bottom")).isEmpty());

        Desktop::xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        QTRY_VERIFY_WITH_TIMEOUT(appWindows(m_app->pid()).isEmpty(), timeout);
    }

    // An explanation opened just above the bottom edge grows as its answer streams
    // in, and stays inside the screen while it does.
    void growingExplanationStaysOnScreen()
    {
        TextWindow editor(QStringLiteral("Some words before. The mitochondria is the powerhouse of the cell."),
                          QStringLiteral("mitochondria"));
        QVERIFY(editor.waitUntilFocused());
        const QRect screen = screenFrame();
        Desktop::xdotool(
            {QStringLiteral("mousemove"), QString::number(pointer.x()), QString::number(screen.bottom() - 160)});
        pressShortcut();
        QTRY_VERIFY_WITH_TIMEOUT(popupWindow(m_app->pid()).has_value(), timeout);
        QString copied;
        QElapsedTimer streaming;
        streaming.start();
        while (!(copied = copyAnswer(m_app->pid())).endsWith(QStringLiteral("as it streams."))
               && streaming.elapsed() < timeout) {
            const QRect popup = popupFrame(m_app->pid());
            QVERIFY2(popup.isEmpty() || screen.contains(popup),
                     qPrintable(QStringLiteral("%1 px tall at %2").arg(popup.height()).arg(popup.y())));
        }
        QVERIFY2(copied.endsWith(QStringLiteral("as it streams.")), qPrintable(copied));
        QTRY_VERIFY_WITH_TIMEOUT(screen.contains(popupFrame(m_app->pid())), timeout);
        pressShortcut();
        QTRY_VERIFY_WITH_TIMEOUT(!popupWindow(m_app->pid()), timeout);
    }

    void followUpInEmptyConversation()
    {
        TextWindow editor(QStringLiteral("Nothing is selected here."), QString());
        QVERIFY(editor.waitUntilFocused());
        // High enough on the screen for the taller conversation popup to open below.
        Desktop::xdotool({QStringLiteral("mousemove"), QString::number(pointer.x()), QStringLiteral("100")});

        pressShortcut();
        QTRY_VERIFY_WITH_TIMEOUT(popupWindow(m_app->pid()).has_value(), timeout);
        std::optional<AppWindow> bar;
        QTRY_VERIFY_WITH_TIMEOUT((bar = inputBar(m_app->pid())).has_value(), timeout);
        // Directly under the popup, as wide as it, with the keyboard. Both windows get
        // their places through the window manager, each in its own time: compare the
        // two once they have settled, not the first pair of samples.
        QTRY_COMPARE_WITH_TIMEOUT(inputBarFrame(m_app->pid()), frameUnder(popupFrame(m_app->pid())), timeout);
        const QRect frame = popupFrame(m_app->pid());
        bar = inputBar(m_app->pid());
        QVERIFY(bar);
        QTRY_COMPARE_WITH_TIMEOUT(Desktop::activeWindow(), bar->id, timeout);

        Desktop::xdotool({QStringLiteral("type"), QStringLiteral("  What is a ribosome?  ")});
        QTRY_VERIFY_WITH_TIMEOUT(Desktop::accessibleText(m_app->pid()).contains(QStringLiteral("What is a ribosome?")),
                                 timeout);
        const QByteArray empty = Desktop::grabPixels(frame);
        Desktop::xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        // The question and its streamed answer fill the conversation.
        QVERIFY(waitForPixelsSettled(frame, empty));
        QVERIFY(!Desktop::screenshot(QStringLiteral("e2e-popup-follow-up")).isEmpty());

        // Escape in the bar closes the popup and its bar.
        Desktop::xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        QTRY_VERIFY_WITH_TIMEOUT(appWindows(m_app->pid()).isEmpty(), timeout);
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TestE2ePopup test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_e2e_popup.moc"
