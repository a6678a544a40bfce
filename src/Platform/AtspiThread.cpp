#include "AtspiThread.h"

#include "FocusTracker.h"
#include "Infrastructure/Logging.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

#include <atspi/atspi.h>

#include <optional>

namespace {

// Environment set for the making of the application object, with the values before.
constexpr const char *reservedVariables[] = {"QT_NO_GLIB", "NO_AT_BRIDGE"};
std::optional<QByteArray> savedEnvironment[std::size(reservedVariables)];
bool reserved = false;
bool everReserved = false;

bool guiThreadIteratesDefaultContext()
{
    // Without a reservation a GLib dispatcher may still come (or be there already).
    if (!everReserved || !QCoreApplication::instance())
        return true;
    const auto *dispatcher = QAbstractEventDispatcher::instance(QCoreApplication::instance()->thread());
    return dispatcher && dispatcher->inherits("QEventDispatcherGlib");
}

gboolean runJob(gpointer data)
{
    (*static_cast<std::function<void()> *>(data))();
    return G_SOURCE_REMOVE;
}

void deleteJob(gpointer data)
{
    delete static_cast<std::function<void()> *>(data);
}

// At its initialisation libatspi subscribes to every state, children and property
// change on the bus, for a cache that it reads only under its own event loop or once
// caching is turned on (neither here), and keeps an object for each source it hears of
// until that application leaves the bus. Qt gives every new widget a new path, so each
// popup of ours, like any application that makes and drops widgets, would add objects
// for good. The focus changes that FocusTracker follows have a subscription of their own.
void dropCacheSubscriptions()
{
    for (const char *rule : {"type='signal',interface='org.a11y.atspi.Event.Object',member='StateChanged'",
                             "type='signal',interface='org.a11y.atspi.Event.Object',member='ChildrenChanged'",
                             "type='signal',interface='org.a11y.atspi.Event.Object',member='PropertyChange'"})
        dbus_bus_remove_match(atspi_get_a11y_bus(), rule, nullptr);
}

} // namespace

void AtspiThread::reserveGlibMainContext()
{
    for (size_t i = 0; i < std::size(reservedVariables); ++i) {
        if (qEnvironmentVariableIsSet(reservedVariables[i]))
            savedEnvironment[i] = qgetenv(reservedVariables[i]);
        qputenv(reservedVariables[i], "1");
    }
    reserved = true;
    everReserved = true;
}

void AtspiThread::start()
{
    if (reserved) {
        for (size_t i = 0; i < std::size(reservedVariables); ++i) {
            if (savedEnvironment[i])
                qputenv(reservedVariables[i], *savedEnvironment[i]);
            else
                qunsetenv(reservedVariables[i]);
        }
        reserved = false;
    }
    instance();
}

AtspiThread &AtspiThread::instance()
{
    static AtspiThread *thread = new AtspiThread;
    return *thread;
}

AtspiThread::AtspiThread()
    : m_ownsDefaultContext(!guiThreadIteratesDefaultContext())
{
    if (m_ownsDefaultContext) {
        m_context = g_main_context_ref(g_main_context_default());
    } else {
        // Only a process that did not reserve the context gets here (some tests): the
        // library's connections are moved to a context of ours after the start, but the
        // peer-to-peer connection of each new application still lands on the GUI thread.
        if (QCoreApplication::instance())
            qCWarning(appLog, "GLib's default main context is not reserved: AT-SPI reads may race with the GUI thread");
        m_context = g_main_context_new();
    }
    m_loop = g_main_loop_new(m_context, FALSE);
    m_thread = std::thread([this] { run(); });
    m_thread.detach();
}

void AtspiThread::run()
{
    g_main_context_push_thread_default(m_context);
    // 0: connected; 1: initialised before (by a library in this process); 2: no bus.
    const int status = atspi_init();
    const bool available = status == 0 || status == 1;
    if (available) {
        if (!m_ownsDefaultContext)
            atspi_set_main_context(m_context);
        // Zero start-up grace: libatspi would otherwise allow 15 s to an application
        // it has just discovered.
        atspi_set_timeout(int(callTimeout.count()), 0);
        FocusTracker::start();
        // Only when the library is ours: another user in this process may read its cache.
        if (status == 0)
            dropCacheSubscriptions();
    }
    m_available = available;
    g_main_loop_run(m_loop);
}

// Not g_main_context_invoke: while no thread iterates the context yet (before the loop
// starts), it runs the job at once on the caller's thread, racing the initialisation.
void AtspiThread::post(std::function<void()> job)
{
    GSource *source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, runJob, new std::function<void()>(std::move(job)), deleteJob);
    g_source_attach(source, m_context);
    g_source_unref(source);
}
