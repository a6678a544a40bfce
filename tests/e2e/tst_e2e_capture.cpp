// Capture from real applications in the headless desktop: a GTK 3 and a Qt window
// with a selection (accessibility path), the same with accessibility off (simulated
// copy, clipboard restored), terminals that must not be interrupted, and a frozen
// application.
#include "Platform/AccessibilityReader.h"
#include "Platform/AtspiNode.h"
#include "Platform/AtspiThread.h"
#include "Platform/RunningApplication.h"
#include "Services/TextExtractor.h"
#include "support/AppUnderTest.h"
#include "support/SampleImage.h"
#include "support/TestEnvironment.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtConcurrent>
#include <QtTest>

#include <future>
#include <memory>
#include <optional>

#include <atspi/atspi.h>
#include <signal.h>

namespace {

TestEnvironment environment;

constexpr int startTimeout = 15000;

// The selected words occur twice: only a correct UTF-16 range finds the second.
const QString sampleText =
    QStringLiteral("Intro: selected words first. Emoji 😀 and e\u0301 here! Now the selected words again? "
                   "Tail one. Tail two.");
const QString sampleSelection = QStringLiteral("selected words");
const QString sampleContext = QStringLiteral("Emoji 😀 and e\u0301 here. Now the [selected words] again. Tail one");
const QString previousClipboardText = QStringLiteral("Kept on the clipboard ✓");

QString sourceFile(const QString &relative)
{
    return qEnvironmentVariable("VANTEL_SOURCE_DIR", QStringLiteral(VANTEL_TEST_SOURCE_DIR)) + u'/' + relative;
}

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &data)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

bool isFrontmost(const QProcess &process)
{
    const auto frontmost = RunningApplication::frontmost();
    return frontmost && frontmost->pid == process.processId();
}

// A program started for one test and stopped with it.
class Program
{
public:
    Program(const QString &program, const QStringList &arguments,
            const QProcessEnvironment &processEnvironment = QProcessEnvironment::systemEnvironment())
    {
        m_process.setProgram(program);
        m_process.setArguments(arguments);
        m_process.setProcessEnvironment(processEnvironment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
    }
    ~Program()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    QProcess &process() { return m_process; }

    bool waitUntilReady()
    {
        return QTest::qWaitFor([this] { return m_process.canReadLine(); }, startTimeout)
            && m_process.readLine().trimmed() == "ready";
    }
    bool waitUntilFrontmost()
    {
        return QTest::qWaitFor([this] { return isFrontmost(m_process); }, startTimeout);
    }
    // Ready, frontmost, and its selection read over the accessibility bus (a toolkit
    // registers there after its window shows).
    bool waitUntilReadable()
    {
        return waitUntilReady() && waitUntilFrontmost()
            && QTest::qWaitFor(
                   [this] { return AccessibilityReader::readFocusedSelection(m_process.processId()).has_value(); },
                   startTimeout);
    }

private:
    QProcess m_process;
};

// Runs a program to its end while this process keeps serving its clipboard.
QByteArray output(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 10000))
        return "<timed out>";
    return process.readAllStandardOutput();
}

QByteArray clipboardTarget(const QString &target)
{
    return output(QStringLiteral("xclip"),
                  {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o"),
                   QStringLiteral("-t"), target});
}

std::optional<ExtractedText> capture(const TextExtractor &extractor, qint64 pid)
{
    QFuture<std::optional<ExtractedText>> future =
        QtConcurrent::run([&extractor, pid] { return extractor.extractText(pid); });
    if (!QTest::qWaitFor([&] { return future.isFinished(); }, 10000))
        qFatal("the capture did not end");
    return future.result();
}

// Runs `job` on the AT-SPI thread and gives its result.
template<typename Job>
auto onAtspiThread(Job job) -> decltype(job())
{
    auto task = std::make_shared<std::packaged_task<decltype(job())()>>(std::move(job));
    auto result = task->get_future();
    AtspiThread::instance().post([task] { (*task)(); });
    return result.get();
}

// The first window of the application run by `pid` on the accessibility bus; null when
// it is not there. On the AT-SPI thread.
AtspiAccessible *firstWindowOf(qint64 pid)
{
    AtspiAccessible *desktop = atspi_get_desktop(0);
    AtspiAccessible *found = nullptr;
    for (int i = 0; !found && i < atspi_accessible_get_child_count(desktop, nullptr); ++i) {
        AtspiAccessible *application = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (application && atspi_accessible_get_process_id(application, nullptr) == guint(pid))
            found = atspi_accessible_get_child_at_index(application, 0, nullptr);
        if (application)
            g_object_unref(application);
    }
    g_object_unref(desktop);
    return found;
}

// Helper process: the same executable, started with a mode argument.
int serveClipboard(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    auto readFile = [](const char *path) {
        QFile file(QString::fromLocal8Bit(path));
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    };
    auto *data = new QMimeData;
    data->setText(QString::fromUtf8(readFile(argv[2])));
    data->setData(QStringLiteral("image/png"), readFile(argv[3]));
    QGuiApplication::clipboard()->setMimeData(data);
    QTextStream(stdout) << "ready\n" << Qt::flush;
    return app.exec();
}

} // namespace

class TestE2eCapture : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_textFile = writeFile(m_dir, QStringLiteral("sample.txt"), sampleText.toUtf8());
        m_extractor = std::make_unique<TextExtractor>();
    }

    void accessibilityPath_data()
    {
        QTest::addColumn<QString>("toolkit");
        QTest::newRow("GTK (code point offsets)") << QStringLiteral("gtk");
        QTest::newRow("Qt (UTF-16 offsets)") << QStringLiteral("qt");
    }

    void accessibilityPath()
    {
        QFETCH(QString, toolkit);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        Program window = textWindow(toolkit, sampleSelection, 2, env);
        QVERIFY(window.waitUntilReady());
        QVERIFY(window.waitUntilFrontmost());
        const qint64 pid = window.process().processId();
        // The toolkit registers on the accessibility bus shortly after start.
        std::optional<AccessibilityReader::Selection> read;
        QVERIFY(QTest::qWaitFor([&] { return (read = AccessibilityReader::readFocusedSelection(pid)).has_value(); },
                                startTimeout));
        QCOMPARE(read->selectedText, sampleSelection);
        QCOMPARE(read->wholeText, sampleText);
        QCOMPARE(read->location.value_or(-1), sampleText.indexOf(sampleSelection, 10));
        QCOMPARE(read->length, sampleSelection.size());

        const auto extracted = capture(*m_extractor, pid);
        QVERIFY(extracted);
        QCOMPARE(extracted->selected, sampleSelection);
        QCOMPARE(extracted->context, sampleContext);
    }

    void copyPath_data()
    {
        QTest::addColumn<QString>("toolkit");
        QTest::addColumn<QString>("selection");
        QTest::addColumn<bool>("altHeld");

        QTest::newRow("GTK selection") << QStringLiteral("gtk") << sampleSelection << false;
        QTest::newRow("Qt selection") << QStringLiteral("qt") << sampleSelection << false;
        QTest::newRow("GTK, Alt still held at first") << QStringLiteral("gtk") << sampleSelection << true;
        QTest::newRow("GTK, nothing selected") << QStringLiteral("gtk") << QString() << false;
    }

    void copyPath()
    {
        QFETCH(QString, toolkit);
        QFETCH(QString, selection);
        QFETCH(bool, altHeld);

        const QByteArray png = SampleImage::png();
        Program owner(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--serve-clipboard"),
                       writeFile(m_dir, QStringLiteral("previous.txt"), previousClipboardText.toUtf8()),
                       writeFile(m_dir, QStringLiteral("previous.png"), png)});
        QVERIFY(owner.waitUntilReady());
        QCOMPARE(clipboardTarget(QStringLiteral("image/png")), png);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        env.remove(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"));
        Program window = textWindow(toolkit, selection, 2, env);
        QVERIFY(window.waitUntilReady());
        QVERIFY(window.waitUntilFrontmost());
        const qint64 pid = window.process().processId();
        QVERIFY(!AccessibilityReader::readFocusedSelection(pid));

        if (altHeld) {
            QCOMPARE(output(QStringLiteral("xdotool"), {QStringLiteral("keydown"), QStringLiteral("alt")}),
                     QByteArray());
            QTimer::singleShot(300, [] {
                QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("keyup"), QStringLiteral("alt")});
            });
        }
        const auto extracted = capture(*m_extractor, pid);
        if (selection.isEmpty()) {
            QVERIFY(!extracted);
        } else {
            QVERIFY(extracted);
            QCOMPARE(extracted->selected, selection);
            QCOMPARE(extracted->context, QString());
        }
        // Everything the clipboard held before is back, as other programs see it.
        QCOMPARE(QString::fromUtf8(clipboardTarget(QStringLiteral("UTF8_STRING"))), previousClipboardText);
        QCOMPARE(clipboardTarget(QStringLiteral("image/png")), png);
    }

    void terminalIsNotInterrupted_data()
    {
        QTest::addColumn<QStringList>("command");
        // Known by its window class.
        QTest::newRow("xterm") << QStringList{QStringLiteral("xterm"), QStringLiteral("-e"), QStringLiteral("sleep"),
                                              QStringLiteral("30")};
        // Not on the class list, off the accessibility bus: known only by the
        // pseudo-terminal it holds.
        QTest::newRow("a terminal not on the class list")
            << QStringList{QStringLiteral("env"), QStringLiteral("NO_AT_BRIDGE=1"), QStringLiteral("termit"),
                           QStringLiteral("-e"), QStringLiteral("sleep 30")};
    }

    void terminalIsNotInterrupted()
    {
        QFETCH(QStringList, command);
        Program terminal(command.first(), command.mid(1));
        QVERIFY(terminal.waitUntilFrontmost());
        QGuiApplication::clipboard()->setText(previousClipboardText);

        const auto extracted = capture(*m_extractor, terminal.process().processId());
        QVERIFY(!extracted);
        // A Ctrl+C (or Ctrl+Shift+C, which xterm treats the same) would end it at once.
        QVERIFY(!QTest::qWaitFor([&] { return terminal.process().state() != QProcess::Running; }, 500));
        QCOMPARE(QString::fromUtf8(clipboardTarget(QStringLiteral("UTF8_STRING"))), previousClipboardText);
    }

    void frozenApplicationDoesNotHang()
    {
        Program window =
            textWindow(QStringLiteral("gtk"), sampleSelection, 1, QProcessEnvironment::systemEnvironment());
        QVERIFY(window.waitUntilReadable());
        const qint64 pid = window.process().processId();
        QGuiApplication::clipboard()->setText(previousClipboardText);

        ::kill(pid_t(pid), SIGSTOP);
        QElapsedTimer elapsed;
        elapsed.start();
        const auto extracted = capture(*m_extractor, pid);
        const qint64 took = elapsed.elapsed();
        const QString clipboardAfter = QGuiApplication::clipboard()->text();
        ::kill(pid_t(pid), SIGCONT);
        QVERIFY(!extracted);
        // One AT-SPI call times out (0.3 s); nothing more is asked of it, and no copy
        // keystroke is sent that it would handle late, over the restored clipboard.
        QVERIFY2(took < 1000, qPrintable(QStringLiteral("took %1 ms").arg(took)));
        QCOMPARE(clipboardAfter, previousClipboardText);

        // Once it answers again the accessibility path serves it at once: no read of the
        // frozen time still occupies the AT-SPI thread.
        const auto thawed = capture(*m_extractor, pid);
        QVERIFY(thawed);
        QVERIFY(!thawed->context.isEmpty());
    }

    // A query that runs out of time is noticed whichever it is, the states too.
    void unansweredStatesAreNoticed()
    {
        Program window =
            textWindow(QStringLiteral("gtk"), sampleSelection, 1, QProcessEnvironment::systemEnvironment());
        QVERIFY(window.waitUntilReadable());
        const qint64 pid = window.process().processId();
        AtspiAccessible *frame = onAtspiThread([pid] { return firstWindowOf(pid); });
        QVERIFY(frame);

        ::kill(pid_t(pid), SIGSTOP);
        const auto [answered, unanswered] = onAtspiThread([frame] {
            // The library keeps the states it was told: make it ask.
            atspi_accessible_clear_cache(frame);
            AtspiNode node(static_cast<AtspiAccessible *>(g_object_ref(frame)));
            const int before = AtspiNode::unansweredCalls();
            const bool gotStates = node.states().has_value();
            return std::pair(gotStates, AtspiNode::unansweredCalls() - before);
        });
        ::kill(pid_t(pid), SIGCONT);
        onAtspiThread([frame] { g_object_unref(frame); });
        QVERIFY(!answered);
        QCOMPARE(unanswered, 1);
    }

    // Many processes that read a GTK application (which hands out a connection of its
    // own) while their GUI thread runs: none aborts.
    void readsNeverShareTheConnectionWithTheGuiThread()
    {
        Program window =
            textWindow(QStringLiteral("gtk"), sampleSelection, 1, QProcessEnvironment::systemEnvironment());
        QVERIFY(window.waitUntilReadable());
        const qint64 pid = window.process().processId();
        for (int run = 0; run < 10; ++run) {
            QProcess reader;
            reader.setProcessChannelMode(QProcess::MergedChannels);
            reader.start(QCoreApplication::applicationFilePath(),
                         {QStringLiteral("--read-repeatedly"), QString::number(pid), QStringLiteral("200")});
            QVERIFY(QTest::qWaitFor([&] { return reader.state() == QProcess::NotRunning; }, 60000));
            QVERIFY2(reader.exitStatus() == QProcess::NormalExit && reader.exitCode() == 0,
                     qPrintable(QStringLiteral("run %1: %2").arg(run).arg(QString::fromUtf8(reader.readAll()))));
        }
    }

    void cleanupTestCase() { m_extractor.reset(); }

private:
    Program textWindow(const QString &toolkit, const QString &selection, int occurrence, const QProcessEnvironment &env)
    {
        if (toolkit == u"gtk")
            // Debian's interpreter: the one that has the GTK bindings (python3-gi).
            return Program(QStringLiteral("/usr/bin/python3"),
                           {sourceFile(QStringLiteral("tests/support/gtk_text_window.py")), m_textFile, selection,
                            QString::number(occurrence)},
                           env);
        return Program(AppUnderTest::executable(QStringLiteral("vantel-qt-text-window")),
                       {m_textFile, selection, QString::number(occurrence)}, env);
    }

    QTemporaryDir m_dir;
    QString m_textFile;
    std::unique_ptr<TextExtractor> m_extractor;
};

namespace {

// Reads the selection of process PID `count` times on a worker while the GUI thread
// runs its event loop, as the app does; exits 0 when every read gave the selection.
// With --shared-context Qt keeps iterating GLib's default context (the fault this
// guards against: libdbus aborts when two threads dispatch one connection).
int readRepeatedly(int argc, char **argv)
{
    const bool reserve = !(argc > 4 && QByteArray(argv[4]) == "--shared-context");
    if (reserve)
        AtspiThread::reserveGlibMainContext();
    QGuiApplication app(argc, argv);
    if (reserve)
        AtspiThread::start();
    const qint64 pid = QByteArray(argv[2]).toLongLong();
    const int count = QByteArray(argv[3]).toInt();
    int read = 0;
    int slow = 0;
    QFuture<void> reads = QtConcurrent::run([&] {
        for (int i = 0; i < count; ++i) {
            QElapsedTimer timer;
            timer.start();
            if (AccessibilityReader::readFocusedSelection(pid))
                ++read;
            if (timer.elapsed() >= 100)
                ++slow;
        }
    });
    QFutureWatcher<void> watcher;
    QObject::connect(&watcher, &QFutureWatcher<void>::finished, &app, &QCoreApplication::quit);
    watcher.setFuture(reads);
    // The GUI thread keeps waking, as it does for animations and input.
    QTimer busy;
    busy.start(1);
    app.exec();
    QTextStream(stdout) << read << " of " << count << " reads, " << slow << " took 100 ms or more\n";
    return read == count ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "--serve-clipboard" && argc > 3)
        return serveClipboard(argc, argv);
    if (mode == "--read-repeatedly" && argc > 3)
        return readRepeatedly(argc, argv);
    AtspiThread::reserveGlibMainContext();
    QGuiApplication app(argc, argv);
    AtspiThread::start();
    TestE2eCapture test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_e2e_capture.moc"
