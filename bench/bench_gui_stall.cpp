// The longest stall of the GUI thread while background work waits on another process
// that never answers (target: 50 ms at most): a capture while the clipboard's holder
// is hung, and the onboarding's accessibility step while the accessibility bus's
// service is hung. A timer on the GUI thread measures how late its ticks come; the
// same watch of an idle thread shows what the machine's load alone costs. Also the
// display-server work each press does on the GUI thread. Run inside the headless
// session (make bench).
#include "Platform/RunningApplication.h"
#include "Services/LanguageManager.h"
#include "Services/TextExtractor.h"
#include "Views/OnboardingView.h"
#include "support/GuiStallMeter.h"
#include "support/SilentAccessibilityBus.h"
#include "support/SilentSelectionOwner.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

namespace {

// The onboarding asks once as its step shows, then every second.
constexpr int onboardingWatchMs = 3500;
constexpr int firstPaintMs = 300;

void runEventLoopUntil(const std::function<bool()> &done)
{
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    check.start(1);
    loop.exec();
}

// What each press asks the display server on the GUI thread before the capture starts:
// the active window, its process and class.
void BM_FrontmostApplicationPerPress(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(RunningApplication::frontmost());
}
BENCHMARK(BM_FrontmostApplicationPerPress)->Unit(benchmark::kMicrosecond);

// The same watch with nothing else to do: what the machine's load alone costs.
void BM_GuiStallIdle(benchmark::State &state)
{
    double longestStall = 0;
    for (auto _ : state) {
        GuiStallMeter meter;
        QElapsedTimer watching;
        watching.start();
        runEventLoopUntil([&] { return watching.elapsed() >= onboardingWatchMs; });
        longestStall = std::max(longestStall, meter.longestStallMs());
    }
    state.counters["longest_gui_stall_ms"] = longestStall;
    std::printf("idle GUI thread: longest stall %.1f ms (the machine's share)\n", longestStall);
}
BENCHMARK(BM_GuiStallIdle)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_GuiStallDuringCaptureWithSilentClipboardHolder(benchmark::State &state)
{
    const SilentSelectionOwner holder;
    if (!holder.holdsSelection()) {
        state.SkipWithError("could not hold the clipboard");
        return;
    }
    const TextExtractor extractor;
    double longestStall = 0;
    double longestCapture = 0;
    for (auto _ : state) {
        GuiStallMeter meter;
        std::atomic<bool> done = false;
        QElapsedTimer capture;
        capture.start();
        // No process to read: straight to the copy, which first saves the clipboard.
        std::thread worker([&] {
            extractor.extractText(0);
            done = true;
        });
        runEventLoopUntil([&] { return done.load(); });
        worker.join();
        longestCapture = std::max(longestCapture, double(capture.elapsed()));
        longestStall = std::max(longestStall, meter.longestStallMs());
    }
    state.counters["longest_gui_stall_ms"] = longestStall;
    state.counters["capture_ms"] = longestCapture;
    std::printf("capture against a silent clipboard holder: longest GUI stall %.1f ms (target <= 50 ms), "
                "capture %.0f ms\n",
                longestStall, longestCapture);
}
BENCHMARK(BM_GuiStallDuringCaptureWithSilentClipboardHolder)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_GuiStallDuringOnboardingWithSilentAccessibilityBus(benchmark::State &state)
{
    double longestStall = 0;
    for (auto _ : state) {
        OnboardingView card(
            1, [] {}, LanguageManager::shared());
        card.show();
        // Its first paint is not what is measured.
        QElapsedTimer shown;
        shown.start();
        runEventLoopUntil([&] { return shown.elapsed() >= firstPaintMs; });
        GuiStallMeter meter;
        QElapsedTimer watching;
        watching.start();
        runEventLoopUntil([&] { return watching.elapsed() >= onboardingWatchMs; });
        if (!card.isPollingAccessibility())
            state.SkipWithError("the onboarding did not watch the accessibility switch");
        longestStall = std::max(longestStall, meter.longestStallMs());
    }
    state.counters["longest_gui_stall_ms"] = longestStall;
    std::printf("onboarding against a silent accessibility bus: longest GUI stall %.1f ms (target <= 50 ms)\n",
                longestStall);
}
BENCHMARK(BM_GuiStallDuringOnboardingWithSilentAccessibilityBus)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    const TestEnvironment environment;
    // Before anything uses the session bus.
    const SilentAccessibilityBus silentBus;
    if (!silentBus.isReady()) {
        std::fprintf(stderr, "the silent accessibility bus did not come up\n");
        return 1;
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
