// Time from the Alt+Space key event to the popup being mapped on screen, on the
// accessibility path: the real app against the fake backend, a GTK window with a
// selection, key events through XTest and the map seen as an X event. 50 presses;
// reports p50 and p99 (target: p50 under 50 ms). Run inside the headless session:
//   dbus-run-session -- tests/headless-session.sh build/bench/bench_hotkey_popup
#include "support/AccessibilityBus.h"
#include "support/AppUnderTest.h"
#include "support/Desktop.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <poll.h>
#include <vector>

namespace {

constexpr int presses = 50;
using Clock = std::chrono::steady_clock;

class Keyboard
{
public:
    explicit Keyboard(Display *display)
        : m_display(display)
        , m_alt(XKeysymToKeycode(display, XK_Alt_L))
        , m_space(XKeysymToKeycode(display, XK_space))
    {
    }
    void pressShortcut()
    {
        XTestFakeKeyEvent(m_display, m_alt, True, CurrentTime);
        XTestFakeKeyEvent(m_display, m_space, True, CurrentTime);
        XTestFakeKeyEvent(m_display, m_space, False, CurrentTime);
        XTestFakeKeyEvent(m_display, m_alt, False, CurrentTime);
        XFlush(m_display);
    }

private:
    Display *m_display;
    KeyCode m_alt;
    KeyCode m_space;
};

// Waits for the next event of `type` on the root window's children; false on time-out.
bool waitForEvent(Display *display, int type, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < deadline) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == type)
                return true;
        }
        pollfd descriptor{ConnectionNumber(display), POLLIN, 0};
        poll(&descriptor, 1, 5);
    }
    return false;
}

double percentile(std::vector<double> samples, double fraction)
{
    std::sort(samples.begin(), samples.end());
    const size_t index = std::min(samples.size() - 1, size_t(fraction * (samples.size() - 1) + 0.5));
    return samples[index];
}

void BM_HotKeyToPopupMapped(benchmark::State &state)
{
    AccessibilityBus::Restorer accessibility;
    AccessibilityBus::setEnabled(true);
    FakeBackendProgram backend;
    if (!backend.start())
        return state.SkipWithError("fake backend did not start");
    AppUnderTest app(backend.baseUrl(), backend.caFile());
    app.presetSettings(true);
    if (!app.start())
        return state.SkipWithError("app did not start");

    QTemporaryDir dir;
    const QString textFile = dir.filePath(QStringLiteral("text.txt"));
    QFile file(textFile);
    file.open(QIODevice::WriteOnly);
    file.write("The first sentence. The selected passage sits here. The last sentence.");
    file.close();
    QProcess editor;
    editor.start(QStringLiteral(VANTEL_TEST_SOURCE_DIR "/tests/support/gtk_text_window.py"),
                 {textFile, QStringLiteral("selected passage")});
    if (!QTest::qWaitFor([&] { return Desktop::visibleWindows(editor.processId()).contains(Desktop::activeWindow()); },
                         20000))
        return state.SkipWithError("text window did not get the focus");

    Display *display = XOpenDisplay(nullptr);
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    Keyboard keyboard(display);
    std::vector<double> samples;
    for (auto _ : state) {
        samples.clear();
        for (int i = 0; i < presses; ++i) {
            const auto pressed = Clock::now();
            keyboard.pressShortcut();
            if (!waitForEvent(display, MapNotify, 5000))
                return state.SkipWithError("the popup was not mapped");
            samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - pressed).count());
            // Close it and wait until it is gone before the next press.
            keyboard.pressShortcut();
            if (!waitForEvent(display, UnmapNotify, 5000))
                return state.SkipWithError("the popup did not close");
            QTest::qWait(50);
        }
    }
    state.counters["p50_ms"] = percentile(samples, 0.5);
    state.counters["p99_ms"] = percentile(samples, 0.99);
    XCloseDisplay(display);
    editor.kill();
    editor.waitForFinished();
}
BENCHMARK(BM_HotKeyToPopupMapped)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
