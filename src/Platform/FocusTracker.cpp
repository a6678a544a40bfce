/*
 * Keeps, for each process on the accessibility bus, a reference to the object that last reported a
 * focus change, fed by a listener that start() registers. Before recording each event's source, it
 * drops the entries of processes that no longer exist. lastFocused() wraps a new reference in an
 * AtspiNode and leaves the map's own reference in place.
 */
#include "FocusTracker.h"

#include "AtspiNode.h"
#include "Infrastructure/Logging.h"

#include <atspi/atspi.h>

#include <cerrno>
#include <signal.h>
#include <unordered_map>

namespace FocusTracker {

namespace {

// One reference held per application. Never destroyed: the AT-SPI thread outlives
// the static objects at the process's exit.
std::unordered_map<qint64, AtspiAccessible *> &lastFocusedByProcess()
{
    static auto *map = new std::unordered_map<qint64, AtspiAccessible *>;
    return *map;
}

bool processExists(qint64 pid)
{
    // Signal 0 only checks for the process; EPERM means it exists under another user, so only
    // ESRCH counts as ended.
    return ::kill(pid_t(pid), 0) == 0 || errno != ESRCH;
}

void forgetEndedProcesses()
{
    auto &map = lastFocusedByProcess();
    for (auto it = map.begin(); it != map.end();) {
        if (processExists(it->first)) {
            ++it;
            continue;
        }
        g_object_unref(it->second);
        it = map.erase(it);
    }
}

void remember(qint64 pid, AtspiAccessible *accessible, bool gained)
{
    // operator[] inserts a null entry for a new process, so that process's first report, gain or
    // loss, is always taken.
    AtspiAccessible *&entry = lastFocusedByProcess()[pid];
    // A loss counts only until the application reports a gain.
    if (!gained && entry)
        return;
    if (entry)
        g_object_unref(entry);
    entry = static_cast<AtspiAccessible *>(g_object_ref(accessible));
}

void onFocusChanged(AtspiEvent *event, void *)
{
    if (event->source) {
        GError *error = nullptr;
        const guint pid = atspi_accessible_get_process_id(event->source, &error);
        if (!error && pid > 0) {
            // Entries are added only here, so cleaning up on each event keeps the map from holding
            // references for applications that have ended.
            forgetEndedProcesses();
            remember(qint64(pid), event->source, event->detail1 != 0);
        }
        g_clear_error(&error);
    }
    g_boxed_free(ATSPI_TYPE_EVENT, event);
}

} // namespace

void start()
{
    // Kept for the life of the process, as the registration is.
    static AtspiEventListener *listener = atspi_event_listener_new(onFocusChanged, nullptr, nullptr);
    GError *error = nullptr;
    if (!atspi_event_listener_register(listener, "object:state-changed:focused", &error))
        qCWarning(appLog, "cannot follow the focus on the accessibility bus: %s", error ? error->message : "");
    g_clear_error(&error);
}

std::unique_ptr<AtspiNode> lastFocused(qint64 pid)
{
    const auto found = lastFocusedByProcess().find(pid);
    if (found == lastFocusedByProcess().end())
        return nullptr;
    return std::make_unique<AtspiNode>(static_cast<AtspiAccessible *>(g_object_ref(found->second)));
}

} // namespace FocusTracker
