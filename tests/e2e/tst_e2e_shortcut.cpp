// The shortcut under a person's hands, with the real app: Alt+Space held like a
// person's press in a GTK 3 window (the selection and its context come through
// accessibility, the clipboard is not touched), held long enough to auto-repeat (one
// popup), in GTK 4 and a GTK 3 window with a large tree, in terminals (the selection
// comes from PRIMARY, the program runs on, also in a terminal no list names); an
// image on the clipboard that survives a capture and the app's quit; and fresh starts
// captured at once (no abort).
#include "devbackend/FakeBackend.h"
#include "support/AccessibilityBus.h"
#include "support/AppUnderTest.h"
#include "support/Desktop.h"
#include "support/SampleImage.h"
#include "support/TestEnvironment.h"
#include "support/TextWindow.h"
#include "support/TrayHost.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

TestEnvironment environment;

constexpr int timeout = 20000;
const QString sampleText =
    QStringLiteral("Some words before. The mitochondria is the powerhouse of the cell. And after.");
const QString sampleSelection = QStringLiteral("powerhouse");
const QString sampleContext =
    QStringLiteral("Some words before. The mitochondria is the [powerhouse] of the cell. And after");
const QString clipboardText = QStringLiteral("Kept on the clipboard");

QByteArray clipboardImage()
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"),
                {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o"), QStringLiteral("-t"),
                 QStringLiteral("image/png")});
    xclip.waitForFinished(10000);
    return xclip.readAllStandardOutput();
}

// The text of the chat requests the backend got, JSON escapes and all.
QString chatBodies(const FakeBackend &backend)
{
    QString bodies;
    for (const RecordedRequest &request : backend.requests("/functions/v1/chat"))
        bodies += QString::fromStdString(request.body);
    return bodies;
}

// The clipboard held by an xclip process, which ends when another client takes it.
class ClipboardOwner
{
public:
    explicit ClipboardOwner(const QString &text)
    {
        m_process.start(QStringLiteral("xclip"),
                        {QStringLiteral("-quiet"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                         QStringLiteral("-i")});
        m_process.write(text.toUtf8());
        m_process.closeWriteChannel();
    }
    ~ClipboardOwner()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    bool waitUntilServing()
    {
        return QTest::qWaitFor([] { return Desktop::clipboardText() == clipboardText; }, timeout);
    }
    bool stillOwner() const { return m_process.state() == QProcess::Running; }

private:
    QProcess m_process;
};

} // namespace

Q_DECLARE_METATYPE(TextWindow::Toolkit)

class TestE2eShortcut : public QObject
{
    Q_OBJECT

    AccessibilityBus::Restorer m_accessibility;
    std::unique_ptr<FakeBackend> m_backend;
    std::unique_ptr<AppUnderTest> m_app;

    std::unique_ptr<AppUnderTest> startApp()
    {
        auto app = AppUnderTest::onboarded(m_backend->baseUrlQ(), m_backend->caFile());
        return app->start() ? std::move(app) : nullptr;
    }

    // Presses the shortcut again until the popup is gone.
    void closePopup()
    {
        if (m_app->showsPopup())
            Desktop::holdShortcut(30);
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->showsPopup(), timeout);
    }

private slots:
    void initTestCase()
    {
        REQUIRE_ACCESSIBILITY_BUS(m_accessibility.busAvailable());
        AccessibilityBus::setEnabled(true);
        m_backend = std::make_unique<FakeBackend>();
        m_app = startApp();
        QVERIFY(m_app);
    }

    void cleanup()
    {
        if (QTest::currentTestFailed()) {
            Desktop::screenshot(QStringLiteral("e2e-shortcut-failed-")
                                + QString::fromLatin1(QTest::currentTestFunction()));
            if (m_app)
                qWarning().noquote() << "app log:" << m_app->log().right(3000);
        }
        if (m_app && m_app->showsPopup())
            closePopup();
    }

    void heldShortcutReadsThroughAccessibility_data()
    {
        QTest::addColumn<TextWindow::Toolkit>("toolkit");
        QTest::addColumn<int>("holdMs");
        QTest::newRow("GTK, a person's press, 80 ms") << TextWindow::Toolkit::Gtk << 80;
        QTest::newRow("GTK, a slow press, 500 ms") << TextWindow::Toolkit::Gtk << 500;
        QTest::newRow("Qt, a person's press, 80 ms") << TextWindow::Toolkit::Qt << 80;
        // No tree search of its own: every object would be a round trip to ask.
        QTest::newRow("GTK 4, a person's press, 80 ms") << TextWindow::Toolkit::Gtk4 << 80;
        QTest::newRow("GTK, a large tree, a person's press, 80 ms") << TextWindow::Toolkit::GtkLargeTree << 80;
        // Qt 5 is on the bus once the session's accessibility switch is on.
        QTest::newRow("Qt 5, a person's press, 80 ms") << TextWindow::Toolkit::Qt5 << 80;
    }

    // GTK reports no focused element while the keys are held; Qt keeps it.
    void heldShortcutReadsThroughAccessibility()
    {
        QFETCH(TextWindow::Toolkit, toolkit);
        QFETCH(int, holdMs);
        ClipboardOwner clipboard(clipboardText);
        QVERIFY(clipboard.waitUntilServing());
        TextWindow editor(sampleText, sampleSelection, toolkit);
        QVERIFY(editor.waitUntilFocused());
        // Until the window is on the accessibility bus a press would take a fallback.
        QTRY_VERIFY_WITH_TIMEOUT(Desktop::accessibleText(editor.pid()).contains(sampleText), timeout);
        m_backend->clearRequests();
        const qsizetype before = m_app->captureTraces().size();

        Desktop::holdShortcut(holdMs);
        QTRY_COMPARE_WITH_TIMEOUT(m_app->captureTraces().size(), before + 1, timeout);
        QVERIFY2(m_app->captureTraces().last().startsWith(QStringLiteral("capture: path accessibility ")),
                 qPrintable(m_app->captureTraces().last()));
        QTRY_VERIFY_WITH_TIMEOUT(chatBodies(*m_backend).contains(sampleContext), timeout);
        QTRY_VERIFY_WITH_TIMEOUT(m_app->showsPopup(), timeout);
        QVERIFY(clipboard.stillOwner());
        QCOMPARE(Desktop::clipboardText(), clipboardText);
    }

    void heldShortcutOpensOnePopup_data()
    {
        QTest::addColumn<TextWindow::Toolkit>("toolkit");
        // Read at once: the popup is up long before the first repeat.
        QTest::newRow("Qt") << TextWindow::Toolkit::Qt;
        // Read once the keys are up: the repeats come while the capture waits.
        QTest::newRow("GTK") << TextWindow::Toolkit::Gtk;
    }

    // X auto-repeat sends more presses while the key is held: they open nothing.
    void heldShortcutOpensOnePopup()
    {
        QFETCH(TextWindow::Toolkit, toolkit);
        TextWindow editor(sampleText, sampleSelection, toolkit);
        QVERIFY(editor.waitUntilFocused());
        const qsizetype before = m_app->captureTraces().size();
        Desktop::holdShortcut(1500);
        QTRY_VERIFY_WITH_TIMEOUT(m_app->showsPopup(), timeout);
        // A repeat delivered as a press would close it again or start a second capture.
        QTest::qWait(1000);
        QVERIFY(m_app->showsPopup());
        QCOMPARE(m_app->captureTraces().size(), before + 1);
    }

    void terminalSelectionComesFromPrimary()
    {
        QTemporaryDir dir;
        const QString printed = dir.filePath(QStringLiteral("printed"));
        QProcess terminal;
        terminal.start(QStringLiteral("xterm"),
                       {QStringLiteral("-geometry"), QStringLiteral("80x10+0+0"), QStringLiteral("-e"),
                        QStringLiteral("sh"), QStringLiteral("-c"),
                        QStringLiteral("echo Terminal stanza here; touch \"$0\"; exec sleep 60"), printed});
        QTRY_VERIFY_WITH_TIMEOUT(Desktop::visibleWindows(terminal.processId()).contains(Desktop::activeWindow()),
                                 timeout);
        const auto frame = Desktop::windowGeometry(Desktop::activeWindow());
        QVERIFY(frame);
        // A double click on the first line's second word, once it is there, selects it:
        // xterm owns PRIMARY.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(printed), timeout);
        const QPoint word = frame->topLeft() + QPoint(12 * 6, 8);
        Desktop::xdotool({QStringLiteral("mousemove"), QString::number(word.x()), QString::number(word.y()),
                          QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
                          QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")});
        m_backend->clearRequests();
        const qsizetype before = m_app->captureTraces().size();

        Desktop::holdShortcut(80);
        QTRY_COMPARE_WITH_TIMEOUT(m_app->captureTraces().size(), before + 1, timeout);
        QVERIFY2(m_app->captureTraces().last().startsWith(QStringLiteral("capture: path selection owner ")),
                 qPrintable(m_app->captureTraces().last()));
        QTRY_VERIFY_WITH_TIMEOUT(chatBodies(*m_backend).contains(QStringLiteral("stanza")), timeout);
        // No keystroke reached it: a Ctrl+C would have ended `sleep` and the terminal.
        QVERIFY(!QTest::qWaitFor([&] { return terminal.state() != QProcess::Running; }, 1000));
        terminal.kill();
        terminal.waitForFinished();
    }

    void terminalNotOnTheClassListRunsOn_data()
    {
        QTest::addColumn<bool>("onAccessibilityBus");
        // Its focused text has nothing selected: nothing more is tried.
        QTest::newRow("on the accessibility bus") << true;
        // Known only by the pseudo-terminal it holds.
        QTest::newRow("off the accessibility bus") << false;
    }

    // A terminal that no list names, with nothing selected: a press sends it no copy
    // keystroke, which would interrupt the program it runs.
    void terminalNotOnTheClassListRunsOn()
    {
        QFETCH(bool, onAccessibilityBus);
        QProcess terminal;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (!onAccessibilityBus)
            environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        terminal.setProcessEnvironment(environment);
        terminal.start(QStringLiteral("termit"), {QStringLiteral("-e"), QStringLiteral("sleep 60")});
        QTRY_VERIFY_WITH_TIMEOUT(Desktop::visibleWindows(terminal.processId()).contains(Desktop::activeWindow()),
                                 timeout);
        const qsizetype before = m_app->captureTraces().size();

        Desktop::holdShortcut(80);
        QTRY_COMPARE_WITH_TIMEOUT(m_app->captureTraces().size(), before + 1, timeout);
        QVERIFY2(m_app->captureTraces().last().startsWith(QStringLiteral("capture: path none ")),
                 qPrintable(m_app->captureTraces().last()));
        QTRY_VERIFY_WITH_TIMEOUT(m_app->showsPopup(), timeout);
        QVERIFY(!QTest::qWaitFor([&] { return terminal.state() != QProcess::Running; }, 1000));
        terminal.kill();
        terminal.waitForFinished();
    }

    // A capture by simulated copy leaves the clipboard held by the app (with what it
    // held before); when the app quits, the session's clipboard manager takes it over.
    void clipboardImageSurvivesCaptureAndQuit()
    {
        m_app.reset();
        TrayHost tray;
        QVERIFY(tray.isRunning());
        QProcess manager;
        manager.start(AppUnderTest::executable(QStringLiteral("vantel-clipboard-manager")), {});
        QVERIFY(QTest::qWaitFor([&] { return manager.canReadLine(); }, timeout));
        QTemporaryDir dir;
        const QByteArray png = SampleImage::png();
        const QString pngFile = dir.filePath(QStringLiteral("image.png"));
        QFile file(pngFile);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(png) == png.size());
        file.close();
        QProcess owner;
        owner.start(QStringLiteral("xclip"),
                    {QStringLiteral("-quiet"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                     QStringLiteral("-t"), QStringLiteral("image/png"), QStringLiteral("-i"), pngFile});
        QTRY_COMPARE_WITH_TIMEOUT(clipboardImage(), png, timeout);

        m_app = startApp();
        QVERIFY(m_app);
        // Off the accessibility bus, nothing selected: PRIMARY gives nothing, the copy
        // is tried and the clipboard put back, now held by the app.
        TextWindow editor(sampleText, QString(), TextWindow::Toolkit::GtkOffBus);
        QVERIFY(editor.waitUntilFocused());
        const qsizetype before = m_app->captureTraces().size();
        Desktop::holdShortcut(80);
        QTRY_COMPARE_WITH_TIMEOUT(m_app->captureTraces().size(), before + 1, timeout);
        QVERIFY2(m_app->captureTraces().last().contains(QStringLiteral("simulated copy")),
                 qPrintable(m_app->captureTraces().last()));
        QTRY_VERIFY_WITH_TIMEOUT(owner.state() == QProcess::NotRunning, timeout);
        QCOMPARE(clipboardImage(), png);
        // The popup opens after the capture, also when nothing was captured.
        QTRY_VERIFY_WITH_TIMEOUT(m_app->showsPopup(), timeout);
        closePopup();

        // Quit from the tray menu: its last item.
        QVERIFY(TrayHost::openMenu(m_app->pid()));
        Desktop::xdotool({QStringLiteral("key"), QStringLiteral("Up"), QStringLiteral("Return")});
        QVERIFY(m_app->process().waitForFinished(timeout));
        QCOMPARE(m_app->process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(clipboardImage(), png);
        m_app = startApp();
        QVERIFY(m_app);
        manager.kill();
        manager.waitForFinished();
    }

    // libatspi's connections are dispatched by one thread of the app alone: a press
    // right after the start, when the first connection to the window is made, never
    // aborts the app.
    void freshStartsCaptureAtOnce()
    {
        m_app.reset();
        TextWindow editor(sampleText, sampleSelection);
        QVERIFY(editor.waitUntilFocused());
        for (int run = 0; run < 8; ++run) {
            std::unique_ptr<AppUnderTest> app = startApp();
            QVERIFY(app);
            const qsizetype before = app->captureTraces().size();
            Desktop::holdShortcut(80);
            QTRY_COMPARE_WITH_TIMEOUT(app->captureTraces().size(), before + 1, timeout);
            QTRY_VERIFY_WITH_TIMEOUT(app->showsPopup(), timeout);
            Desktop::holdShortcut(30);
            QTRY_VERIFY_WITH_TIMEOUT(!app->showsPopup(), timeout);
            QVERIFY2(app->process().state() == QProcess::Running, qPrintable(app->log().right(2000)));
            QVERIFY2(!app->log().contains(QStringLiteral("dbus_watch_handle")), qPrintable(app->log().right(2000)));
        }
    }
};

QTEST_GUILESS_MAIN(TestE2eShortcut)
#include "tst_e2e_shortcut.moc"
