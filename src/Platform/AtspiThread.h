#pragma once

#include <functional>
#include <thread>

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;

// libatspi keeps global state and dispatches its D-Bus traffic through a GLib main
// context; it is not thread-safe. One thread of ours owns it: the thread initialises
// the library once, runs that context (so no other thread's GLib loop dispatches
// AT-SPI messages), and runs every job posted to it, one after another.
class AtspiThread
{
public:
    // Started on first use, kept for the life of the process.
    static AtspiThread &instance();

    // Runs `job` on the AT-SPI thread, after the initialisation.
    void post(std::function<void()> job);

    // Whether the accessibility bus could be reached. Read it inside a job.
    bool isAvailable() const { return m_available; }

private:
    AtspiThread();
    void run();

    GMainContext *m_context = nullptr;
    GMainLoop *m_loop = nullptr;
    bool m_available = false;
    std::thread m_thread;
};
