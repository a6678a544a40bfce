// Time from the Alt+Space key press to the popup being mapped on screen: the real app
// against the fake backend, a GTK 3 and a Qt 6 window with a selection, keys pressed
// through XTest, tapped and held 80 ms like a person, and the map seen as an X event;
// held 80 ms also over GTK 4, a GTK 3 window with a large accessibility tree, GTK 3 off
// the accessibility bus (PRIMARY), and with nothing selected.
// The hold is not counted: a held press is timed from its release (0 when the popup
// was mapped while the keys were still down). Prints p50, p90, p99 and max per case
// and how many presses took each capture path (from the app's trace). Target: p50
// <= 20 ms, p99 <= 100 ms. VANTEL_BENCH_PRESSES sets the presses per case (200).
//   dbus-run-session -- tests/headless-session.sh build/bench/bench_hotkey_popup
#include "support/AccessibilityBus.h"
#include "support/AppUnderTest.h"
#include "support/TextWindow.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTest>

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <poll.h>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

const QString text = QStringLiteral("The first sentence. The selected passage sits here. The last sentence.");
const QString selection = QStringLiteral("selected passage");
const QStringList paths{QStringLiteral("accessibility"), QStringLiteral("selection owner"),
                        QStringLiteral("simulated copy"), QStringLiteral("none")};

int pressesPerCase()
{
    const int configured = qEnvironmentVariableIntValue("VANTEL_BENCH_PRESSES");
    return configured > 0 ? configured : 200;
}

// Each call returns once the server has taken its events in, so a pause between calls
// is a pause between their server time stamps too. After a mere flush a busy server
// could stamp a release and the next press alike, which is how auto-repeat looks: the
// press would be ignored.
class Keyboard
{
public:
    explicit Keyboard(Display *display)
        : m_display(display)
        , m_alt(XKeysymToKeycode(display, XK_Alt_L))
        , m_space(XKeysymToKeycode(display, XK_space))
    {
    }
    void press()
    {
        XTestFakeKeyEvent(m_display, m_alt, True, CurrentTime);
        XTestFakeKeyEvent(m_display, m_space, True, CurrentTime);
        XSync(m_display, False);
    }
    void release()
    {
        XTestFakeKeyEvent(m_display, m_space, False, CurrentTime);
        XTestFakeKeyEvent(m_display, m_alt, False, CurrentTime);
        XSync(m_display, False);
    }

private:
    Display *m_display;
    KeyCode m_alt;
    KeyCode m_space;
};

// Waits for the next event of `type` on the root window's children and answers when it
// was read; none on time-out.
std::optional<Clock::time_point> waitForEvent(Display *display, int type, Clock::time_point deadline)
{
    while (Clock::now() < deadline) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == type)
                return Clock::now();
        }
        pollfd descriptor{ConnectionNumber(display), POLLIN, 0};
        poll(&descriptor, 1, 2);
    }
    return std::nullopt;
}

double percentile(std::vector<double> samples, double fraction)
{
    std::sort(samples.begin(), samples.end());
    const size_t index = std::min(samples.size() - 1, size_t(fraction * (samples.size() - 1) + 0.5));
    return samples[index];
}

std::map<QString, int> pathCounts(const QStringList &traces)
{
    static const QRegularExpression path(QStringLiteral("^capture: path (.+?) in "));
    std::map<QString, int> counts;
    for (const QString &trace : traces)
        ++counts[path.match(trace).captured(1)];
    return counts;
}

constexpr double slowPressMs = 100;

// The app, its backend and the accessibility switch, shared by every case.
struct Session
{
    Session()
    {
        AccessibilityBus::setEnabled(true);
        if (!backend.start())
            return;
        app = AppUnderTest::onboarded(backend.baseUrl(), backend.caFile());
        started = app->start();
    }
    AccessibilityBus::Restorer accessibility;
    FakeBackendProgram backend;
    std::unique_ptr<AppUnderTest> app;
    bool started = false;
};

// Made by the first case, ended before the application object.
std::unique_ptr<Session> shared;

Session &session()
{
    if (!shared)
        shared = std::make_unique<Session>();
    return *shared;
}

void fail(benchmark::State &state, const Session &current, const char *what)
{
    std::fprintf(stderr, "%s; the app's log ends:\n%s\n", what, qPrintable(current.app->log().right(3000)));
    state.SkipWithError(what);
}

void BM_HotKeyToPopupMapped(benchmark::State &state, TextWindow::Toolkit toolkit, int holdMs, bool selected = true)
{
    Session &current = session();
    if (!current.started)
        return state.SkipWithError("the app did not start");
    TextWindow window(text, selected ? selection : QString(), toolkit);
    if (!window.waitUntilFocused())
        return state.SkipWithError("the text window did not get the focus");
    // Until the toolkit is on the accessibility bus the first presses would take the
    // fallback: let it settle.
    QTest::qWait(1500);

    Display *display = XOpenDisplay(nullptr);
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    Keyboard keyboard(display);
    const qsizetype tracesBefore = current.app->captureTraces().size();
    std::vector<double> samples;
    for (auto _ : state) {
        for (int i = 0; i < pressesPerCase(); ++i) {
            const auto pressed = Clock::now();
            keyboard.press();
            std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
            const auto released = Clock::now();
            keyboard.release();
            // The popup may be mapped while the keys are down: look for it from the press.
            std::optional<Clock::time_point> mapped =
                waitForEvent(display, MapNotify, pressed + std::chrono::seconds(5));
            if (!mapped)
                return fail(state, current, "the popup was not mapped");
            const auto from = holdMs > 0 ? released : pressed;
            samples.push_back(std::max(0.0, Milliseconds(*mapped - from).count()));
            // Close it and wait until it is gone before the next press. A person's next
            // press comes some time after the release, never in the same millisecond.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            keyboard.press();
            keyboard.release();
            if (!waitForEvent(display, UnmapNotify, Clock::now() + std::chrono::seconds(5)))
                return fail(state, current, "the popup did not close");
            QTest::qWait(50);
        }
    }
    XCloseDisplay(display);
    // The trace line of the last capture may still be on its way.
    QTest::qWait(200);
    const QStringList traces = current.app->captureTraces().mid(tracesBefore);
    auto counts = pathCounts(traces);
    // Each slow press with what its capture did, to tell where the time went.
    for (size_t i = 0; i < samples.size() && qsizetype(i) < traces.size(); ++i) {
        if (samples[i] > slowPressMs)
            std::fprintf(stderr, "slow press %zu: %.1f ms; %s\n", i, samples[i], qPrintable(traces[i]));
    }

    state.counters["p50_ms"] = percentile(samples, 0.5);
    state.counters["p90_ms"] = percentile(samples, 0.9);
    state.counters["p99_ms"] = percentile(samples, 0.99);
    state.counters["max_ms"] = percentile(samples, 1.0);
    state.counters["presses"] = double(samples.size());
    QStringList byPath;
    for (const QString &path : paths) {
        state.counters[path.toStdString()] = counts[path];
        byPath.append(QStringLiteral("%1 %2").arg(path).arg(counts[path]));
    }
    state.SetLabel(byPath.join(QStringLiteral(", ")).toStdString());
}

BENCHMARK_CAPTURE(BM_HotKeyToPopupMapped, gtk_tapped, TextWindow::Toolkit::Gtk, 0)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HotKeyToPopupMapped, gtk_held_80ms, TextWindow::Toolkit::Gtk, 80)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HotKeyToPopupMapped, qt_tapped, TextWindow::Toolkit::Qt, 0)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HotKeyToPopupMapped, qt_held_80ms, TextWindow::Toolkit::Qt, 80)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HotKeyToPopupMapped, gtk4_held_80ms, TextWindow::Toolkit::Gtk4, 80)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HotKeyToPopupMapped, gtk_large_tree_held_80ms, TextWindow::Toolkit::GtkLargeTree, 80)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
// The selection only in PRIMARY: the application is not on the accessibility bus.
BENCHMARK_CAPTURE(BM_HotKeyToPopupMapped, gtk_off_bus_held_80ms, TextWindow::Toolkit::GtkOffBus, 80)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
// Nothing selected: the empty conversation.
BENCHMARK_CAPTURE(BM_HotKeyToPopupMapped, gtk_nothing_selected_held_80ms, TextWindow::Toolkit::Gtk, 80, false)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HotKeyToPopupMapped, qt_nothing_selected_held_80ms, TextWindow::Toolkit::Qt, 80, false)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    shared.reset();
    return 0;
}
