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
        if (popup.contains(button) && button.top() < popup.top() + 40
            && (!copyButton || button.x() < copyButton->x()))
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

} // namespace

class TestE2ePopup : public QObject
{
    Q_OBJECT

    AccessibilityBus::Restorer m_accessibility;
    FakeBackendProgram m_backend;
    std::unique_ptr<AppUnderTest> m_app;

    // The answer text is drawn, not exposed on the accessibility bus. In conversation
    // mode the popup keeps its height: the answer shows as its pixels changing from
    // `before`, then holding still.
    bool waitForPixelsSettled(const QRect &area, const QByteArray &before)
    {
        QByteArray last = before;
        QElapsedTimer stable;
        stable.start();
        return QTest::qWaitFor([&] {
            const QByteArray now = Desktop::grabPixels(area);
            if (now != last) {
                last = now;
                stable.restart();
            }
            return last != before && stable.elapsed() > 1500;
        }, timeout);
    }

private slots:
    void initTestCase()
    {
        REQUIRE_ACCESSIBILITY_BUS(m_accessibility.busAvailable());
        AccessibilityBus::setEnabled(true);
        QVERIFY(m_backend.start());
        m_app = std::make_unique<AppUnderTest>(m_backend.baseUrl(), m_backend.caFile());
        m_app->presetSettings(true, QStringLiteral("en"));
        QVERIFY2(m_app->start(), qPrintable(m_app->log()));
        QVERIFY2(m_app->waitForLog(QStringLiteral("authenticated, userId: ")), qPrintable(m_app->log()));
        QVERIFY(!m_app->log().contains(QStringLiteral("auth failed")));
    }

    void cleanup()
    {
        if (QTest::currentTestFailed()) {
            Desktop::screenshot(QStringLiteral("e2e-popup-failed-") + QString::fromLatin1(QTest::currentTestFunction()));
            qWarning().noquote() << "app log:" << m_app->log().right(3000);
        }
    }

    void explainsSelectionUnderPointer()
    {
        TextWindow editor(QStringLiteral("Some words before. The mitochondria is the powerhouse of the cell. And after."),
                          QStringLiteral("powerhouse"));
        QVERIFY(editor.waitUntilFocused());
        const QString editorWindow = Desktop::activeWindow();
        Desktop::xdotool({QStringLiteral("mousemove"), QString::number(pointer.x()), QString::number(pointer.y())});

        pressShortcut();
        std::optional<AppWindow> popup;
        QTRY_VERIFY_WITH_TIMEOUT((popup = popupWindow(m_app->pid())).has_value(), timeout);
        // Centred under the pointer, 8 px below it (left edge once fully open).
        QTRY_COMPARE_WITH_TIMEOUT(popupFrame(m_app->pid()).topLeft(),
                                  QPoint(pointer.x() - 200, pointer.y() + 8), timeout);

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
