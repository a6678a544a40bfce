// Capture time on the accessibility path, read over AT-SPI from another process: a GTK
// text view of 100,000 characters with a selection in the middle (target: under
// 30 ms), a GTK 4 window (no tree search of its own) and a GTK 3 window of more than
// 700 objects (target: p50 under 25 ms, p99 under 60 ms), and web pages rendered by
// WebKitGTK and Firefox, where the selection spans a link and two paragraphs reached
// through embedded objects, on a short page and after 300 paragraphs. Run inside the
// headless session (make bench).
#include "Platform/AccessibilityReader.h"
#include "Platform/AtspiThread.h"
#include "Platform/RunningApplication.h"
#include "Services/TextExtractor.h"
#include "support/AccessibilityBus.h"
#include "support/TextWindow.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

// Length in UTF-16 units of the text view's content; main rejects the window when the text read
// back is more than one unit shorter than this.
constexpr qsizetype textLength = 100000;
const QString selection = QStringLiteral("the one selected passage");

// Repeats numbered sentences, each with an emoji of two UTF-16 units, until the text reaches
// textLength. It then cuts the text to exactly that length. The selected passage goes in at the
// midpoint (50,000), and a second cut drops the tail it pushed past the limit, so the result is
// exactly textLength units long.
QString longText()
{
    QString text;
    for (int n = 0; text.size() < textLength; ++n)
        text += QStringLiteral("Sentence %1 says something 😀 about nothing. ").arg(n);
    text.truncate(textLength);
    text.insert(textLength / 2, QStringLiteral(" Here is ") + selection + QStringLiteral(". "));
    text.truncate(textLength);
    return text;
}

// Checks the condition before the deadline, so a condition already true returns true even with a
// zero timeout. Each round handles pending events for up to 20 ms and then sleeps 20 ms, so one
// round can take about 40 ms.
bool waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
    return true;
}

// Shared between main and BM_CaptureAccessibilityPath: main sets windowPid before any benchmark
// runs, and reads samples after all of them have finished.
qint64 windowPid = 0;
std::vector<double> samples;

// Takes the nearest rank after rounding, clamped to the last index, so values must not be empty.
// With 200 samples, p = 0.99 gives 0.99 * 199 + 0.5 = 197.51, so index 197; p = 0.5 gives index
// 100.
double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * (values.size() - 1) + 0.5))];
}

// Runs captures of `pid` until the benchmark stops; the times go to `times`.
void measureCaptures(benchmark::State &state, qint64 pid, std::vector<double> &times)
{
    TextExtractor extractor;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const auto extracted = extractor.extractText(pid);
        // The time is recorded before the result is checked, so a failed capture still adds its
        // sample.
        times.push_back(timer.nsecsElapsed() / 1e6);
        // An empty context counts as a failure just like no result, and it ends the run at the
        // first such capture.
        if (!extracted || extracted->context.isEmpty()) {
            state.SkipWithError("the accessibility path gave no selection");
            return;
        }
        benchmark::DoNotOptimize(extracted);
    }
}

// A text window of `toolkit` with a sentence selected, read `state`'s iterations times.
void captureTextWindow(benchmark::State &state, TextWindow::Toolkit toolkit, const char *name)
{
    const QString text = QStringLiteral("The first sentence. The selected passage sits here. The last sentence.");
    TextWindow window(text, QStringLiteral("selected passage"), toolkit);
    // The window is ready only once it has the focus and a selection for its process can be read
    // back over the accessibility path, within 30 s.
    const bool ready = window.waitUntilFocused()
        && waitFor([&] { return AccessibilityReader::readFocusedSelection(window.pid()).has_value(); }, 30000);
    if (!ready)
        return state.SkipWithError("the window did not come up on the accessibility bus");
    std::vector<double> times;
    measureCaptures(state, window.pid(), times);
    // Empty only when the loop ran no iteration, because every iteration pushes a time before it
    // can fail.
    if (!times.empty())
        std::printf("capture in %s: p50 %.2f ms, p99 %.2f ms (target p50 <= 25 ms, p99 <= 60 ms)\n", name,
                    percentile(times, 0.5), percentile(times, 0.99));
}

void BM_CaptureGtk4(benchmark::State &state)
{
    captureTextWindow(state, TextWindow::Toolkit::Gtk4, "GTK 4");
}
BENCHMARK(BM_CaptureGtk4)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_CaptureLargeTree(benchmark::State &state)
{
    captureTextWindow(state, TextWindow::Toolkit::GtkLargeTree, "a GTK 3 window of more than 700 objects");
}
BENCHMARK(BM_CaptureLargeTree)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_CaptureAccessibilityPath(benchmark::State &state)
{
    // Reads the 100,000-character GTK window that main started and checked before the benchmarks
    // run.
    measureCaptures(state, windowPid, samples);
}
BENCHMARK(BM_CaptureAccessibilityPath)->Unit(benchmark::kMillisecond)->Iterations(200);

// `script` is one of the page helpers in tests/support (WebKitGTK or Firefox).
void captureWebPage(benchmark::State &state, const char *script, const QString &mode)
{
    QProcess page;
    page.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The source directory macro is joined with the script name at compile time; the mode ("span"
    // or "long") is the script's only argument.
    page.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral(VANTEL_TEST_SOURCE_DIR "/tests/support/") + QLatin1String(script), mode});
    const bool ready = waitFor(
        [&] {
            const auto frontmost = RunningApplication::frontmost();
            // Captures start only when the page's own process is frontmost and shows a selection,
            // so they never time some other window.
            return frontmost && frontmost->pid == page.processId()
                && AccessibilityReader::readFocusedSelection(page.processId());
        },
        30000);
    if (!ready) {
        state.SkipWithError("the web page did not come up on the accessibility bus");
    } else {
        std::vector<double> times;
        measureCaptures(state, page.processId(), times);
        if (!times.empty())
            std::printf("capture in a web page (%s, %s): p50 %.2f ms, p99 %.2f ms\n", script, qPrintable(mode),
                        percentile(times, 0.5), percentile(times, 0.99));
    }
    // The page is killed whether or not it came up, so a later case's frontmost check does not
    // find it.
    page.kill();
    page.waitForFinished();
}

void BM_CaptureWebPage(benchmark::State &state)
{
    captureWebPage(state, "web_page_window.py", QStringLiteral("span"));
}
BENCHMARK(BM_CaptureWebPage)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_CaptureLongWebPage(benchmark::State &state)
{
    captureWebPage(state, "web_page_window.py", QStringLiteral("long"));
}
BENCHMARK(BM_CaptureLongWebPage)->Unit(benchmark::kMillisecond)->Iterations(100);

void BM_CaptureFirefoxPage(benchmark::State &state)
{
    captureWebPage(state, "firefox_page.py", QStringLiteral("span"));
}
BENCHMARK(BM_CaptureFirefoxPage)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_CaptureLongFirefoxPage(benchmark::State &state)
{
    captureWebPage(state, "firefox_page.py", QStringLiteral("long"));
}
BENCHMARK(BM_CaptureLongFirefoxPage)->Unit(benchmark::kMillisecond)->Iterations(100);

} // namespace

int main(int argc, char **argv)
{
    // The GLib context is reserved before the QGuiApplication exists, and the AT-SPI thread starts
    // only after it.
    AtspiThread::reserveGlibMainContext();
    QGuiApplication app(argc, argv);
    AtspiThread::start();
    // Firefox exposes its pages only while the session's accessibility switch is on.
    AccessibilityBus::Restorer accessibility;
    // The restorer is created before the switch is turned on and lives until main returns.
    AccessibilityBus::setEnabled(true);
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("long.txt")));
    if (!file.open(QIODevice::WriteOnly) || file.write(longText().toUtf8()) < 0)
        return 1;
    // Closed before the GTK helper starts, so the whole text is on disk when the helper reads the
    // file.
    file.close();

    QProcess window;
    window.setProcessChannelMode(QProcess::ForwardedChannels);
    window.start(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral(VANTEL_TEST_SOURCE_DIR "/tests/support/gtk_text_window.py"), file.fileName(), selection});
    std::optional<AccessibilityReader::Selection> read;
    const bool ready = waitFor(
        [&] {
            const auto frontmost = RunningApplication::frontmost();
            return frontmost && frontmost->pid == window.processId()
                && (read = AccessibilityReader::readFocusedSelection(window.processId()));
        },
        20000);
    // read is dereferenced only when ready, which implies it has a value. The length check
    // confirms that the whole element is exposed, not a shortened one.
    if (!ready || read->wholeText.size() < textLength - 1) {
        std::fprintf(stderr, "the GTK window did not come up on the accessibility bus\n");
        return 1;
    }
    windowPid = window.processId();

    // Initialize runs only after the window is known to be readable, because
    // BM_CaptureAccessibilityPath relies on windowPid.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Stays empty when that benchmark was filtered out or skipped before its first iteration.
    if (!samples.empty()) {
        std::printf("capture of a %lld-character element: p50 %.2f ms, p99 %.2f ms (target < 30 ms)\n",
                    static_cast<long long>(textLength), percentile(samples, 0.5), percentile(samples, 0.99));
    }
    // The GTK window is killed only after every benchmark has run, because
    // BM_CaptureAccessibilityPath reads it through windowPid.
    window.kill();
    window.waitForFinished();
    return 0;
}
