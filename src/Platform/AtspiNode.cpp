/*
 * Implements the accessibility-node interface on libatspi. Each node owns one reference to its
 * accessible object and, once looked up, to its Text interface. Every remote query goes through a
 * CallError. CallError clears the GError and, when a failure took nearly the whole per-call
 * time-out, increments a per-thread count of unanswered calls that readers compare before and
 * after their work. Collection searches back the one-call lookups of focused and showing
 * descendants. The other methods each make a single call and map any failure to none.
 */
#include "AtspiNode.h"

#include "AtspiThread.h"

#include <QElapsedTimer>

#include <atspi/atspi.h>

namespace {

// Lets unique_ptr release GObject-based libatspi results with g_object_unref.
struct ObjectUnref
{
    void operator()(gpointer object) const { g_object_unref(object); }
};
using Hypertext = std::unique_ptr<AtspiHypertext, ObjectUnref>;
using Hyperlink = std::unique_ptr<AtspiHyperlink, ObjectUnref>;
using StateSet = std::unique_ptr<AtspiStateSet, ObjectUnref>;
using Collection = std::unique_ptr<AtspiCollection, ObjectUnref>;
using MatchRule = std::unique_ptr<AtspiMatchRule, ObjectUnref>;

// Calls on this thread that failed only once the per-call limit ran out.
thread_local int unansweredCallCount = 0;

// Collects the error of one call; a call that failed (time-outs included) counts as
// "no answer". A call that reports no error, only an empty result, starts with
// `start()` and reports its failure with `setFailed()`.
class CallError
{
public:
    // Destruction settles the last call, so a failure is still counted when the caller returns
    // early.
    ~CallError() { settle(); }
    GError **out()
    {
        // Timing starts when the error pointer is taken, which happens while the arguments of the
        // call it reports are evaluated.
        start();
        return &m_error;
    }
    void start()
    {
        // Settling first lets one CallError serve several calls in turn, as selection() and
        // linkTarget() do.
        settle();
        m_started.start();
    }
    void setFailed() { m_failedWithoutError = true; }
    bool failed() const { return m_error != nullptr || m_failedWithoutError; }

private:
    void settle()
    {
        // A failure counts as unanswered only after nine tenths of the call time-out, so quick
        // errors are not taken for a frozen application. For example, a 1000 ms limit gives 900
        // ms.
        constexpr auto unansweredAfter = AtspiThread::callTimeout * 9 / 10;
        // An invalid timer means start() was never called, so such a failure is not counted.
        if (failed() && m_started.isValid() && m_started.elapsed() >= unansweredAfter.count())
            ++unansweredCallCount;
        g_clear_error(&m_error);
        m_failedWithoutError = false;
    }

    GError *m_error = nullptr;
    bool m_failedWithoutError = false;
    QElapsedTimer m_started;
};

std::unique_ptr<AtspiNode> wrap(AtspiAccessible *accessible)
{
    if (!accessible)
        return nullptr;
    return std::make_unique<AtspiNode>(accessible);
}

MatchRule stateRule(AtspiStateType state)
{
    // Only the state criterion carries a value; attributes, roles and interfaces are passed empty.
    GArray *wanted = g_array_new(FALSE, FALSE, sizeof(AtspiStateType));
    g_array_append_val(wanted, state);
    StateSet states(atspi_state_set_new(wanted));
    g_array_free(wanted, TRUE);
    return MatchRule(atspi_match_rule_new(states.get(), ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL,
                                          nullptr, ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL,
                                          FALSE));
}

} // namespace

AtspiNode::AtspiNode(AtspiAccessible *accessible)
    : m_accessible(accessible)
{
}

AtspiNode::~AtspiNode()
{
    if (m_text)
        g_object_unref(m_text);
    // The node releases the reference given to its constructor, so wrap() must receive a reference
    // the caller owns.
    g_object_unref(m_accessible);
}

int AtspiNode::unansweredCalls()
{
    return unansweredCallCount;
}

std::unique_ptr<AtspiNode> AtspiNode::desktop()
{
    return wrap(atspi_get_desktop(0));
}

std::unique_ptr<AtspiNode> AtspiNode::childNode(int index)
{
    CallError error;
    AtspiAccessible *found = atspi_accessible_get_child_at_index(m_accessible, index, error.out());
    if (error.failed()) {
        // A result that arrived together with an error is released and discarded rather than
        // trusted.
        if (found)
            g_object_unref(found);
        return nullptr;
    }
    return wrap(found);
}

std::optional<qint64> AtspiNode::processId()
{
    CallError error;
    const guint pid = atspi_accessible_get_process_id(m_accessible, error.out());
    if (error.failed())
        return std::nullopt;
    return qint64(pid);
}

std::optional<AccessibleNode::States> AtspiNode::states()
{
    // The library reports a failed call (a time-out too) only in the set it gives: the
    // object then counts as gone.
    CallError error;
    // The state-set call takes no GError, so timing is started by hand and a failure is reported
    // with setFailed.
    error.start();
    StateSet set(atspi_accessible_get_state_set(m_accessible));
    if (!set || atspi_state_set_contains(set.get(), ATSPI_STATE_DEFUNCT)) {
        error.setFailed();
        return std::nullopt;
    }
    return States{bool(atspi_state_set_contains(set.get(), ATSPI_STATE_FOCUSED)),
                  bool(atspi_state_set_contains(set.get(), ATSPI_STATE_MANAGES_DESCENDANTS))};
}

std::optional<int> AtspiNode::childCount()
{
    CallError error;
    const int count = atspi_accessible_get_child_count(m_accessible, error.out());
    // A negative count is treated as no answer as well.
    if (error.failed() || count < 0)
        return std::nullopt;
    return count;
}

std::unique_ptr<AccessibleNode> AtspiNode::child(int index)
{
    return childNode(index);
}

std::optional<std::vector<std::unique_ptr<AtspiNode>>> AtspiNode::matches(int state, int count)
{
    Collection collection(atspi_accessible_get_collection_iface(m_accessible));
    // Without the Collection interface there is no search, which is reported as none rather than
    // as an empty list.
    if (!collection)
        return std::nullopt;
    const MatchRule rule = stateRule(AtspiStateType(state));
    CallError error;
    // A count of 0 asks for every match, and results come in canonical tree order.
    GArray *found = atspi_collection_get_matches(collection.get(), rule.get(), ATSPI_Collection_SORT_ORDER_CANONICAL,
                                                 count, TRUE, error.out());
    std::vector<std::unique_ptr<AtspiNode>> nodes;
    for (guint i = 0; found && i < found->len; ++i) {
        // After a failed call every returned object is still unreferenced, so nothing leaks when
        // the list is discarded.
        auto *match = g_array_index(found, AtspiAccessible *, i);
        // Some toolkits count the object itself among its matches.
        if (!error.failed() && match != m_accessible)
            nodes.push_back(wrap(match));
        else
            g_object_unref(match);
    }
    if (found)
        g_array_free(found, TRUE);
    if (error.failed())
        return std::nullopt;
    return nodes;
}

std::optional<std::unique_ptr<AccessibleNode>> AtspiNode::focusedDescendantBySearch()
{
    // Two matches are requested because a toolkit may return the node itself first, which the
    // filter drops. The first remaining match is the focused descendant.
    auto found = matches(ATSPI_STATE_FOCUSED, 2);
    if (!found)
        return std::nullopt;
    // An answered but empty search means nothing is focused. It is returned as an engaged optional
    // holding a null pointer, which is distinct from none.
    if (found->empty())
        return std::unique_ptr<AccessibleNode>();
    return std::unique_ptr<AccessibleNode>(std::move(found->front()));
}

std::optional<std::vector<std::unique_ptr<AccessibleNode>>> AtspiNode::showingDescendantsBySearch()
{
    // Zero asks for every showing descendant, which can be many objects in a large window.
    auto found = matches(ATSPI_STATE_SHOWING, 0);
    if (!found)
        return std::nullopt;
    std::vector<std::unique_ptr<AccessibleNode>> nodes;
    for (auto &node : *found)
        nodes.push_back(std::move(node));
    return nodes;
}

std::unique_ptr<AccessibleNode> AtspiNode::parent()
{
    CallError error;
    AtspiAccessible *found = atspi_accessible_get_parent(m_accessible, error.out());
    if (error.failed()) {
        if (found)
            g_object_unref(found);
        return nullptr;
    }
    return wrap(found);
}

std::optional<int> AtspiNode::indexInParent()
{
    CallError error;
    const int index = atspi_accessible_get_index_in_parent(m_accessible, error.out());
    if (error.failed() || index < 0)
        return std::nullopt;
    return index;
}

// libatspi keeps one object per accessible of an application.
bool AtspiNode::isSameObject(AccessibleNode &other)
{
    // Comparing raw pointers works because libatspi reuses one object per accessible. A node of
    // any other implementation never matches.
    const auto *node = dynamic_cast<AtspiNode *>(&other);
    return node && node->m_accessible == m_accessible;
}

bool AtspiNode::hasText()
{
    // The Text interface is looked up only once. A null result is remembered too, so objects
    // without text are not queried again.
    if (!m_textLooked) {
        m_text = atspi_accessible_get_text_iface(m_accessible);
        m_textLooked = true;
    }
    return m_text != nullptr;
}

std::optional<int> AtspiNode::characterCount()
{
    if (!hasText())
        return std::nullopt;
    CallError error;
    const int count = atspi_text_get_character_count(m_text, error.out());
    if (error.failed() || count < 0)
        return std::nullopt;
    return count;
}

std::optional<AccessibleNode::Span> AtspiNode::selection()
{
    if (!hasText())
        return std::nullopt;
    CallError error;
    const int count = atspi_text_get_n_selections(m_text, error.out());
    if (error.failed())
        return std::nullopt;
    // Zero selections is an answer, not a failure, and gives an empty span.
    if (count < 1)
        return Span{};
    AtspiRange *range = atspi_text_get_selection(m_text, 0, error.out());
    if (error.failed() || !range) {
        // g_free accepts null, so the range is released on both failure paths.
        g_free(range);
        return std::nullopt;
    }
    // The offsets are ordered, so a selection made backwards, with start 12 and end 4, becomes the
    // span 4 to 12.
    const Span span{std::min(range->start_offset, range->end_offset), std::max(range->start_offset, range->end_offset)};
    g_free(range);
    return span;
}

std::optional<QString> AtspiNode::text(Span span)
{
    if (!hasText())
        return std::nullopt;
    CallError error;
    gchar *utf8 = atspi_text_get_text(m_text, span.start, span.end, error.out());
    if (error.failed() || !utf8) {
        g_free(utf8);
        return std::nullopt;
    }
    QString result = QString::fromUtf8(utf8);
    g_free(utf8);
    return result;
}

std::unique_ptr<AccessibleNode> AtspiNode::linkTarget(int index)
{
    Hypertext hypertext(atspi_accessible_get_hypertext_iface(m_accessible));
    if (!hypertext)
        return nullptr;
    CallError error;
    // The Hypertext and Hyperlink wrappers release their references on every return path.
    Hyperlink link(atspi_hypertext_get_link(hypertext.get(), index, error.out()));
    if (error.failed() || !link)
        return nullptr;
    // Index 0 asks for the link's first anchor object.
    AtspiAccessible *target = atspi_hyperlink_get_object(link.get(), 0, error.out());
    if (error.failed()) {
        if (target)
            g_object_unref(target);
        return nullptr;
    }
    return wrap(target);
}

bool AtspiNode::isInline()
{
    CallError error;
    // A failed role call most likely reports a role outside the list and so gives false. A listed
    // role counts as inline only when its call reported no error.
    switch (atspi_accessible_get_role(m_accessible, error.out())) {
    case ATSPI_ROLE_LINK:
    case ATSPI_ROLE_IMAGE:
    case ATSPI_ROLE_STATIC:
    case ATSPI_ROLE_SUPERSCRIPT:
    case ATSPI_ROLE_SUBSCRIPT:
    case ATSPI_ROLE_MARK:
    case ATSPI_ROLE_CONTENT_DELETION:
    case ATSPI_ROLE_CONTENT_INSERTION:
        return !error.failed();
    default:
        return false;
    }
}
