#include "AtspiThread.h"

#include <atspi/atspi.h>

namespace {

// Each call to an application waits at most this long; a process that does not
// answer must not hold the capture. Zero start-up grace: libatspi would otherwise
// allow 15 s to an application it has just discovered.
constexpr int callTimeoutMs = 300;

gboolean runJob(gpointer data)
{
    (*static_cast<std::function<void()> *>(data))();
    return G_SOURCE_REMOVE;
}

void deleteJob(gpointer data)
{
    delete static_cast<std::function<void()> *>(data);
}

} // namespace

AtspiThread &AtspiThread::instance()
{
    static AtspiThread *thread = new AtspiThread;
    return *thread;
}

AtspiThread::AtspiThread()
    : m_context(g_main_context_new())
    , m_loop(g_main_loop_new(m_context, FALSE))
    , m_thread([this] { run(); })
{
    m_thread.detach();
}

void AtspiThread::run()
{
    g_main_context_push_thread_default(m_context);
    // 0: connected; 1: initialised before (by a library in this process); 2: no bus.
    const int status = atspi_init();
    m_available = status == 0 || status == 1;
    if (m_available) {
        atspi_set_main_context(m_context);
        atspi_set_timeout(callTimeoutMs, 0);
    }
    g_main_loop_run(m_loop);
}

void AtspiThread::post(std::function<void()> job)
{
    g_main_context_invoke_full(m_context, G_PRIORITY_DEFAULT, runJob,
                               new std::function<void()>(std::move(job)), deleteJob);
}
