#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;

// libatspi keeps global state and dispatches its D-Bus traffic through a GLib main
// context; it is not thread-safe. One thread of ours owns it: the thread initialises
// the library once, runs that context (so no other thread dispatches AT-SPI messages),
// and runs every job posted to it, one after another.
//
// libatspi attaches its connections to GLib's default main context: the bus at
// initialisation, and each application's own peer-to-peer connection at the first call
// to it. Qt's GLib event dispatcher iterates that same context on the GUI thread, and
// two threads dispatching one connection abort in libdbus. So the process keeps Qt off
// the default context (`reserveGlibMainContext()` before the QGuiApplication is made)
// and this thread is the only one that ever iterates it.
class AtspiThread
{
public:
    // Each call to an application waits at most this long; a process that does not
    // answer must not hold the capture.
    static constexpr std::chrono::milliseconds callTimeout{300};

    // Before the QGuiApplication exists: Qt takes its own event dispatcher instead of
    // GLib's. Also keeps GTK, should a platform theme load it, from loading its own
    // AT-SPI bridge into this process.
    static void reserveGlibMainContext();
    // Right after the QGuiApplication exists: starts the thread and connects to the
    // accessibility bus; programs started from now on see the environment as it was.
    static void start();

    // Started on first use, kept for the life of the process.
    static AtspiThread &instance();

    // Runs `job` on the AT-SPI thread, after the initialisation; never on the caller's.
    void post(std::function<void()> job);

    // Whether the accessibility bus could be reached. Read it inside a job.
    bool isAvailable() const { return m_available.load(); }

private:
    AtspiThread();
    void run();

    GMainContext *m_context = nullptr;
    // Whether m_context is GLib's default one. When not, the GUI thread iterates the
    // default context (the process did not reserve it) and libatspi is moved away from it.
    bool m_ownsDefaultContext = false;
    GMainLoop *m_loop = nullptr;
    std::atomic<bool> m_available = false;
    std::thread m_thread;
};
