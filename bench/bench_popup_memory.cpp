// The app's memory over many popups: the real app against the fake backend, a GTK 3
// and a Qt 6 window with a selection, Alt+Space held 80 ms like a person, the answer
// streamed to its end, Alt+Space again to close. Per window, 50 popups to warm up,
// then the app's resident memory (VmRSS) read after each of the measured popups:
// what they added in all and per popup. Target: after the first 50 popups, 1,000 more
// add less than 1 MB. VANTEL_BENCH_POPUPS sets the measured popups per window (500).
//   dbus-run-session -- tests/headless-session.sh build/bench/bench_popup_memory
#include "devbackend/FakeBackend.h"
#include "support/AccessibilityBus.h"
#include "support/AppUnderTest.h"
#include "support/Desktop.h"
#include "support/TextWindow.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

const QString text = QStringLiteral("The first sentence. The selected passage sits here. The last sentence.");
const QString selection = QStringLiteral("selected passage");
const std::string chatTarget = "/functions/v1/chat";
constexpr int warmUpPopups = 50;
constexpr int timeoutMs = 10000;

int measuredPopups()
{
    const int configured = qEnvironmentVariableIntValue("VANTEL_BENCH_POPUPS");
    return configured > 0 ? configured : 500;
}

// A "<field>: N kB" line of /proc/<pid>/status in kB; 0 when it cannot be read.
double statusKb(qint64 pid, const char *field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QRegularExpression line(QLatin1String(field) + QStringLiteral(":\\s+(\\d+) kB"));
    return line.match(QString::fromLatin1(status.readAll())).captured(1).toDouble();
}

// Resident memory of process `pid` in kB.
double residentKb(qint64 pid)
{
    return statusKb(pid, "VmRSS");
}

// The app and its backend, shared by both windows.
struct Session
{
    Session()
    {
        AccessibilityBus::setEnabled(true);
        app = AppUnderTest::onboarded(backend.baseUrlQ(), backend.caFile());
        started = app->start() && app->waitForLog(QStringLiteral("authenticated, userId: "));
        if (started)
            startKb = residentKb(app->pid());
    }

    // The canned answer, streamed a piece every few milliseconds; `answersSent` counts
    // the answers whose final piece has gone out.
    void enqueueAnswer()
    {
        FakeReply reply;
        for (const std::string &piece : FakeBackend::cannedAnswer("en", selection.toStdString()))
            reply.chunks.push_back(FakeBackend::sseDelta(piece));
        reply.chunks.push_back(FakeBackend::sseDone());
        reply.delayBetweenChunksMs = 2;
        const size_t last = reply.chunks.size() - 1;
        reply.onChunkSent = [this, last](size_t index) {
            if (index == last)
                ++answersSent;
        };
        backend.enqueue(chatTarget, std::move(reply));
    }

    bool popupShown() const { return !Desktop::visibleWindows(app->pid()).isEmpty(); }

    // One popup: opened over the focused window, its answer streamed out, closed.
    bool showAndClosePopup()
    {
        enqueueAnswer();
        const int sentBefore = answersSent;
        Desktop::holdShortcut();
        if (!QTest::qWaitFor([&] { return popupShown() && answersSent > sentBefore; }, timeoutMs))
            return false;
        Desktop::holdShortcut(0);
        return QTest::qWaitFor([&] { return !popupShown(); }, timeoutMs);
    }

    AccessibilityBus::Restorer accessibility;
    FakeBackend backend;
    std::unique_ptr<AppUnderTest> app;
    std::atomic<int> answersSent{0};
    bool started = false;
    double startKb = 0;
    // Over every window, for the summary.
    int measured = 0;
    double growthKb = 0;
};

// Made by main, before the first case.
Session *session = nullptr;

// Least-squares slope of `samples` over their index.
double slope(const std::vector<double> &samples)
{
    const double n = double(samples.size());
    double sumX = 0, sumY = 0, sumXY = 0, sumXX = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        sumX += double(i);
        sumY += samples[i];
        sumXY += double(i) * samples[i];
        sumXX += double(i) * double(i);
    }
    const double denominator = n * sumXX - sumX * sumX;
    return denominator > 0 ? (n * sumXY - sumX * sumY) / denominator : 0;
}

void BM_PopupMemory(benchmark::State &state, TextWindow::Toolkit toolkit)
{
    Session &current = *session;
    if (!current.started)
        return state.SkipWithError("the app did not start");
    TextWindow window(text, selection, toolkit);
    if (!window.waitUntilFocused())
        return state.SkipWithError("the text window did not get the focus");

    for (auto _ : state) {
        for (int i = 0; i < warmUpPopups; ++i) {
            if (!current.showAndClosePopup())
                return state.SkipWithError("a warm-up popup did not open and close");
        }
        // Read after each popup has closed: the same moment of every cycle.
        std::vector<double> samplesKb{residentKb(current.app->pid())};
        // Anonymous pages only: the heap, without libraries loaded on the way.
        const double anonymousBeforeKb = statusKb(current.app->pid(), "RssAnon");
        for (int i = 0; i < measuredPopups(); ++i) {
            if (!current.showAndClosePopup())
                return state.SkipWithError("a popup did not open and close");
            samplesKb.push_back(residentKb(current.app->pid()));
        }
        const double growthKb = samplesKb.back() - samplesKb.front();
        current.measured += measuredPopups();
        current.growthKb += growthKb;
        state.counters["rss_before_MB"] = samplesKb.front() / 1024;
        state.counters["rss_after_MB"] = samplesKb.back() / 1024;
        state.counters["growth_MB"] = growthKb / 1024;
        state.counters["anonymous_growth_MB"] = (statusKb(current.app->pid(), "RssAnon") - anonymousBeforeKb) / 1024;
        // Fitted over every sample, so one noisy reading at either end weighs little.
        state.counters["kB_per_popup"] = slope(samplesKb);
    }
}

BENCHMARK_CAPTURE(BM_PopupMemory, gtk, TextWindow::Toolkit::Gtk)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_PopupMemory, qt, TextWindow::Toolkit::Qt)->Iterations(1)->Unit(benchmark::kSecond);

void printSummary(const Session &current)
{
    if (current.measured == 0)
        return;
    std::printf("app RSS %.1f MB at start; after %d popups per window, %d more popups added %.2f MB, "
                "%.2f kB per popup (target: 1,000 popups add < 1 MB)\n",
                current.startKb / 1024, warmUpPopups, current.measured, current.growthKb / 1024,
                current.growthKb / current.measured);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Session current;
    session = &current;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary(current);
    return 0;
}
