// Capture time on the accessibility path: a GTK text view of 100,000 characters with a
// selection in the middle, read over AT-SPI from another process. Target: under 30 ms.
// Run inside the headless session (make bench).
#include "Platform/AccessibilityReader.h"
#include "Platform/AtspiThread.h"
#include "Platform/RunningApplication.h"
#include "Services/TextExtractor.h"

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

constexpr qsizetype textLength = 100000;
const QString selection = QStringLiteral("the one selected passage");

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

qint64 windowPid = 0;
std::vector<double> samples;

void BM_CaptureAccessibilityPath(benchmark::State &state)
{
    TextExtractor extractor;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const auto extracted = extractor.extractText(windowPid);
        samples.push_back(timer.nsecsElapsed() / 1e6);
        if (!extracted || extracted->context.isEmpty()) {
            state.SkipWithError("the accessibility path gave no selection");
            return;
        }
        benchmark::DoNotOptimize(extracted);
    }
}
BENCHMARK(BM_CaptureAccessibilityPath)->Unit(benchmark::kMillisecond)->Iterations(200);

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * (values.size() - 1) + 0.5))];
}

} // namespace

int main(int argc, char **argv)
{
    AtspiThread::reserveGlibMainContext();
    QGuiApplication app(argc, argv);
    AtspiThread::start();
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("long.txt")));
    if (!file.open(QIODevice::WriteOnly) || file.write(longText().toUtf8()) < 0)
        return 1;
    file.close();

    QProcess window;
    window.setProcessChannelMode(QProcess::ForwardedChannels);
    window.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(VANTEL_TEST_SOURCE_DIR "/tests/support/gtk_text_window.py"),
                  file.fileName(), selection});
    std::optional<AccessibilityReader::Selection> read;
    const bool ready = waitFor([&] {
        const auto frontmost = RunningApplication::frontmost();
        return frontmost && frontmost->pid == window.processId()
            && (read = AccessibilityReader::readFocusedSelection(window.processId()));
    }, 20000);
    if (!ready || read->wholeText.size() < textLength - 1) {
        std::fprintf(stderr, "the GTK window did not come up on the accessibility bus\n");
        return 1;
    }
    windowPid = window.processId();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!samples.empty()) {
        std::printf("capture of a %lld-character element: p50 %.2f ms, p99 %.2f ms (target < 30 ms)\n",
                    static_cast<long long>(textLength), percentile(samples, 0.5),
                    percentile(samples, 0.99));
    }
    window.kill();
    window.waitForFinished();
    return 0;
}
