#include "AccessibilityReader.h"

#include "AtspiThread.h"

#include <QDeadlineTimer>

#include <atspi/atspi.h>

#include <future>
#include <memory>

namespace {

using Selection = AccessibilityReader::Selection;

// Elements visited at most when an application offers no Collection interface.
constexpr int maxVisitedElements = 5000;

struct ObjectUnref
{
    void operator()(gpointer object) const { g_object_unref(object); }
};
using Accessible = std::unique_ptr<AtspiAccessible, ObjectUnref>;
using Text = std::unique_ptr<AtspiText, ObjectUnref>;
using StateSet = std::unique_ptr<AtspiStateSet, ObjectUnref>;
using Collection = std::unique_ptr<AtspiCollection, ObjectUnref>;
using MatchRule = std::unique_ptr<AtspiMatchRule, ObjectUnref>;

// Collects the error of one call; a call that failed (time-outs included) counts as
// "no answer".
class CallError
{
public:
    ~CallError() { g_clear_error(&m_error); }
    GError **out()
    {
        g_clear_error(&m_error);
        return &m_error;
    }
    bool failed() const { return m_error != nullptr; }

private:
    GError *m_error = nullptr;
};

std::optional<QString> readText(AtspiText *text, int start, int end)
{
    CallError error;
    gchar *utf8 = atspi_text_get_text(text, start, end, error.out());
    if (error.failed() || !utf8) {
        g_free(utf8);
        return std::nullopt;
    }
    QString result = QString::fromUtf8(utf8);
    g_free(utf8);
    return result;
}

// GTK finds the focused element on the application side, in one call. None when the
// application offers no Collection interface; no element when the call failed (a
// process that did not answer in time would not answer a tree walk either).
std::optional<Accessible> focusedByCollection(AtspiAccessible *application)
{
    Collection collection(atspi_accessible_get_collection_iface(application));
    if (!collection)
        return std::nullopt;
    GArray *wanted = g_array_new(FALSE, FALSE, sizeof(AtspiStateType));
    const AtspiStateType focused = ATSPI_STATE_FOCUSED;
    g_array_append_val(wanted, focused);
    StateSet states(atspi_state_set_new(wanted));
    g_array_free(wanted, TRUE);
    MatchRule rule(atspi_match_rule_new(states.get(), ATSPI_Collection_MATCH_ALL, nullptr,
                                        ATSPI_Collection_MATCH_ALL, nullptr,
                                        ATSPI_Collection_MATCH_ALL, nullptr,
                                        ATSPI_Collection_MATCH_ALL, FALSE));
    CallError error;
    GArray *matches = atspi_collection_get_matches(collection.get(), rule.get(),
                                                   ATSPI_Collection_SORT_ORDER_CANONICAL, 1,
                                                   TRUE, error.out());
    Accessible found;
    for (guint i = 0; matches && i < matches->len; ++i) {
        auto *match = g_array_index(matches, AtspiAccessible *, i);
        if (!found && !error.failed())
            found.reset(match);
        else
            g_object_unref(match);
    }
    if (matches)
        g_array_free(matches, TRUE);
    return found;
}

// Depth-first through the shown part of the tree, for toolkits without Collection (Qt).
class FocusSearch
{
public:
    explicit FocusSearch(const QDeadlineTimer &deadline) : m_deadline(deadline) {}

    Accessible find(AtspiAccessible *node, bool isApplication)
    {
        if (m_deadline.hasExpired() || ++m_visited > maxVisitedElements)
            return nullptr;
        if (!isApplication) {
            StateSet states(atspi_accessible_get_state_set(node));
            if (!states)
                return nullptr;
            if (atspi_state_set_contains(states.get(), ATSPI_STATE_FOCUSED))
                return Accessible(static_cast<AtspiAccessible *>(g_object_ref(node)));
            if (!atspi_state_set_contains(states.get(), ATSPI_STATE_SHOWING)
                || atspi_state_set_contains(states.get(), ATSPI_STATE_MANAGES_DESCENDANTS))
                return nullptr;
        }
        CallError error;
        const int count = atspi_accessible_get_child_count(node, error.out());
        if (error.failed())
            return nullptr;
        for (int i = 0; i < count; ++i) {
            Accessible child(atspi_accessible_get_child_at_index(node, i, error.out()));
            if (error.failed())
                return nullptr;
            if (!child)
                continue;
            if (Accessible found = find(child.get(), false))
                return found;
        }
        return nullptr;
    }

private:
    QDeadlineTimer m_deadline;
    int m_visited = 0;
};

Accessible focusedElement(AtspiAccessible *application, const QDeadlineTimer &deadline)
{
    if (auto found = focusedByCollection(application))
        return std::move(*found);
    return FocusSearch(deadline).find(application, true);
}

// Offsets count UTF-16 units in Qt and code points in GTK: the text is read in three
// pieces through the toolkit's own offsets and the UTF-16 range follows from them.
std::optional<Selection> selectionOf(AtspiAccessible *element)
{
    Text text(atspi_accessible_get_text_iface(element));
    if (!text)
        return std::nullopt;
    CallError error;
    const int count = atspi_text_get_n_selections(text.get(), error.out());
    if (error.failed() || count < 1)
        return std::nullopt;
    AtspiRange *range = atspi_text_get_selection(text.get(), 0, error.out());
    if (error.failed() || !range)
        return std::nullopt;
    const int start = std::min(range->start_offset, range->end_offset);
    const int end = std::max(range->start_offset, range->end_offset);
    g_free(range);

    Selection selection;
    selection.selectedText = readText(text.get(), start, end).value_or(QString());
    if (selection.selectedText.isEmpty())
        return std::nullopt;
    const auto before = readText(text.get(), 0, start);
    const auto after = readText(text.get(), end, -1);
    if (before && after) {
        selection.wholeText = *before + selection.selectedText + *after;
        selection.location = before->size();
        selection.length = selection.selectedText.size();
    }
    return selection;
}

std::optional<Selection> readOnAtspiThread(qint64 pid, const QDeadlineTimer &deadline)
{
    if (!AtspiThread::instance().isAvailable())
        return std::nullopt;
    Accessible desktop(atspi_get_desktop(0));
    if (!desktop)
        return std::nullopt;
    CallError countError;
    const int count = atspi_accessible_get_child_count(desktop.get(), countError.out());
    if (countError.failed())
        return std::nullopt;
    for (int i = 0; i < count && !deadline.hasExpired(); ++i) {
        CallError error;
        Accessible application(atspi_accessible_get_child_at_index(desktop.get(), i, error.out()));
        if (error.failed() || !application)
            continue;
        const guint applicationPid = atspi_accessible_get_process_id(application.get(), error.out());
        if (error.failed() || qint64(applicationPid) != pid)
            continue;
        if (Accessible element = focusedElement(application.get(), deadline))
            return selectionOf(element.get());
    }
    return std::nullopt;
}

} // namespace

std::optional<Selection> AccessibilityReader::readFocusedSelection(qint64 pid,
                                                                   std::chrono::milliseconds budget)
{
    const QDeadlineTimer deadline(budget);
    auto promise = std::make_shared<std::promise<std::optional<Selection>>>();
    std::future<std::optional<Selection>> answer = promise->get_future();
    AtspiThread::instance().post([promise, pid, deadline] {
        promise->set_value(deadline.hasExpired() ? std::nullopt : readOnAtspiThread(pid, deadline));
    });
    // The AT-SPI thread may still be stuck in an earlier read: give up on time.
    if (answer.wait_for(budget) != std::future_status::ready)
        return std::nullopt;
    return answer.get();
}
