#include "SelectionWalk.h"

#include <QStringList>

namespace {

bool isBlank(const std::optional<QString> &text)
{
    return !text || text->isEmpty();
}

using Selection = AccessibilityReader::Selection;
using Span = AccessibleNode::Span;

// Stands in the text of a web document or paragraph for each embedded object.
constexpr QChar placeholder(0xFFFC);

// Bounds of one read, besides its deadline: an application may offer a huge or a
// cyclic tree.
constexpr int maxDepth = 32;
constexpr int maxVisited = 5000;
// Placeholders expanded on each side of a selection for its context: two sentences
// lie within the nearest blocks.
constexpr int contextLinks = 3;

// Joins the texts of several objects, a block (a paragraph) on lines of its own, an
// inline object (a link) within the line.
class TextAssembler
{
public:
    void add(const QString &text, bool isInline = true)
    {
        if (text.isEmpty())
            return;
        if ((!isInline || m_breakPending) && !m_text.isEmpty() && !m_text.endsWith(u'\n') && !text.startsWith(u'\n'))
            m_text += u'\n';
        m_text += text;
        m_breakPending = !isInline;
    }
    // An empty paragraph: a blank line of its own.
    void addEmptyBlock()
    {
        if (!m_text.isEmpty() && !m_text.endsWith(u'\n'))
            m_text += u'\n';
        m_text += u'\n';
        m_breakPending = false;
    }
    QString text() const { return m_text; }

private:
    QString m_text;
    bool m_breakPending = false;
};

} // namespace

SelectionWalk::SelectionWalk(const QDeadlineTimer &deadline, std::function<bool()> stopsAnswering)
    : m_deadline(deadline)
    , m_stopsAnswering(std::move(stopsAnswering))
{
}

bool SelectionWalk::mayAsk() const
{
    return !m_deadline.hasExpired() && !(m_stopsAnswering && m_stopsAnswering());
}

// One repeat of a call that got no answer: an application busy for a moment (with
// the focus change of the shortcut, say) must not turn a press into a capture
// without context. One that does not answer at all is not asked again.
template<typename Call>
auto SelectionWalk::answerOf(Call call) -> decltype(call())
{
    auto answer = call();
    if (!answer && mayAsk())
        answer = call();
    return answer;
}

std::unique_ptr<AccessibleNode> SelectionWalk::focusedElement(AccessibleNode &application,
                                                              std::unique_ptr<AccessibleNode> lastFocused,
                                                              TreeWalk treeWalk)
{
    std::unique_ptr<AccessibleNode> remembered;
    const auto lastStates = lastFocused ? lastFocused->states() : std::nullopt;
    if (lastStates && lastStates->focused) {
        remembered = textHolder(std::move(lastFocused));
        // A focus event may name a focused object without text (a web page's frame)
        // while the text holds the focus elsewhere: then the application is asked.
        if (remembered && remembered->hasText())
            return remembered;
    } else if (lastStates) {
        // While the shortcut's keys are down the grab has taken the focus from the
        // window (GTK then reports nothing focused): the object that had it is the one.
        remembered = std::move(lastFocused);
    }
    std::unique_ptr<AccessibleNode> focused;
    if (mayAsk()) {
        if (auto found = application.focusedDescendantBySearch(); found && *found)
            focused = std::move(*found);
        else if (treeWalk == TreeWalk::Allowed)
            // No search, or it found nothing: the focus may sit in another process
            // embedded in this one (a web view's content), which only a walk of the
            // tree reaches.
            focused = searchFocused(application, 0);
    }
    return textHolder(focused ? std::move(focused) : std::move(remembered));
}

std::unique_ptr<AccessibleNode> SelectionWalk::textHolder(std::unique_ptr<AccessibleNode> focused)
{
    // The first focused object may be a container without text (a frame, a web
    // document) of the one that holds it. A focused object inside a text object (Qt's
    // viewport of a text edit) is not the text's holder.
    for (int depth = 0; focused && !focused->hasText() && depth < maxDepth; ++depth) {
        std::unique_ptr<AccessibleNode> deeper = focusedBelow(*focused);
        if (!deeper)
            break;
        focused = std::move(deeper);
    }
    return focused;
}

std::optional<Selection> SelectionWalk::selectionFrom(AccessibleNode &focused)
{
    const std::optional<Piece> piece = pieceAt(focused, 0);
    // A walk cut short (a call unanswered, or out of time) may have left out part of
    // the selection or of its context: a part is never given as the whole.
    if (!piece || !mayAsk())
        return std::nullopt;
    Selection selection;
    selection.selectedText = QString(piece->selected).remove(placeholder);
    if (selection.selectedText.isEmpty())
        return std::nullopt;
    if (piece->before && piece->after) {
        const QString before = QString(*piece->before).remove(placeholder);
        selection.wholeText = before + selection.selectedText + QString(*piece->after).remove(placeholder);
        selection.location = before.size();
        selection.length = selection.selectedText.size();
    }
    return selection;
}

bool SelectionWalk::mayVisit(int depth)
{
    if (depth > maxDepth || m_visited >= maxVisited || !mayAsk())
        return false;
    ++m_visited;
    return true;
}

std::unique_ptr<AccessibleNode> SelectionWalk::focusedBelow(AccessibleNode &node)
{
    if (auto found = node.focusedDescendantBySearch())
        return std::move(*found);
    return searchFocused(node, 0);
}

// Depth-first, bounded by depth and count, and not pruned on SHOWING: some toolkits
// report the containers of a visible text view as not showing.
std::unique_ptr<AccessibleNode> SelectionWalk::searchFocused(AccessibleNode &node, int depth)
{
    if (!mayAsk())
        return nullptr;
    const std::optional<int> count = node.childCount();
    for (int i = 0; count && i < *count; ++i) {
        if (!mayVisit(depth + 1))
            return nullptr;
        std::unique_ptr<AccessibleNode> child = childOf(node, i);
        const auto states = child ? child->states() : std::nullopt;
        if (!states)
            continue;
        if (states->focused)
            return child;
        if (states->managesDescendants)
            continue;
        if (auto found = searchFocused(*child, depth + 1))
            return found;
    }
    return nullptr;
}

std::optional<SelectionWalk::Piece> SelectionWalk::pieceAt(AccessibleNode &node, int depth)
{
    if (node.hasText()) {
        const auto selected = answerOf([&] { return node.selection(); });
        if (selected && !selected->isEmpty())
            return pieceFromText(node, *selected, depth);
        // Below a focused object that has text but no selection of its own there may
        // still be one; below any other object only when it has no text.
        if (depth > 0)
            return std::nullopt;
    }
    return pieceFromChildren(node, depth);
}

std::optional<SelectionWalk::Piece> SelectionWalk::pieceFromChildren(AccessibleNode &node, int depth)
{
    const std::optional<int> count = node.childCount();
    std::optional<Piece> joined;
    TextAssembler selected;
    int emptyBlocksPending = 0;
    for (int i = count ? firstSelectedChild(node, depth) : 0; count && i < *count; ++i) {
        if (!mayVisit(depth + 1))
            break;
        std::unique_ptr<AccessibleNode> child = childOf(node, i);
        const std::optional<Piece> piece = child ? pieceAt(*child, depth + 1) : std::nullopt;
        if (!piece) {
            // An empty paragraph holds no selection, also inside one: it belongs to the
            // stretch when a selected piece follows it.
            if (joined && child && isEmptyText(*child)) {
                ++emptyBlocksPending;
                continue;
            }
            // A selection is one stretch: the first object after it ends the search.
            if (joined)
                break;
            continue;
        }
        if (!joined)
            joined = Piece{{}, piece->before, {}};
        for (; emptyBlocksPending > 0; --emptyBlocksPending)
            selected.addEmptyBlock();
        selected.add(piece->selected, child->isInline());
        joined->after = piece->after;
    }
    if (joined)
        joined->selected = selected.text();
    return joined;
}

// Where to start looking for the selection among the children of `node`: a long page
// has hundreds of paragraphs, each a round trip to ask. The selection a person makes
// is on screen, which the application tells in one call; it may begin above the
// part shown, so the search steps back while the child before holds a selection too.
int SelectionWalk::firstSelectedChild(AccessibleNode &node, int depth)
{
    const auto showing = node.showingDescendantsBySearch();
    if (!showing)
        return 0;
    for (const std::unique_ptr<AccessibleNode> &candidate : *showing) {
        if (!mayVisit(depth + 1))
            return 0;
        if (!candidate->hasText())
            continue;
        const auto selected = candidate->selection();
        if (!selected || selected->isEmpty())
            continue;
        int first = childIndexAbove(node, *candidate).value_or(0);
        while (first > 0 && mayVisit(depth + 1)) {
            std::unique_ptr<AccessibleNode> before = childOf(node, first - 1);
            if (!before || !pieceAt(*before, depth + 1))
                break;
            --first;
        }
        return first;
    }
    return 0;
}

// The index of the child of `node` that `descendant` lies in.
std::optional<int> SelectionWalk::childIndexAbove(AccessibleNode &node, AccessibleNode &descendant)
{
    AccessibleNode *current = &descendant;
    std::unique_ptr<AccessibleNode> parent;
    for (int depth = 0; depth < maxDepth; ++depth) {
        std::unique_ptr<AccessibleNode> above = current->parent();
        if (!above)
            return std::nullopt;
        if (above->isSameObject(node))
            return current->indexInParent();
        parent = std::move(above);
        current = parent.get();
    }
    return std::nullopt;
}

std::optional<SelectionWalk::Piece> SelectionWalk::pieceFromText(AccessibleNode &node, Span selected, int depth)
{
    const std::optional<QString> raw = readText(node, selected);
    if (!raw)
        return std::nullopt;
    const std::optional<QString> before = readText(node, Span{0, selected.start});
    // Up to the character count: some toolkits end a read "to the end" (-1) at the
    // end of the displayed line.
    const auto count = answerOf([&] { return node.characterCount(); });
    const std::optional<QString> after =
        count ? readText(node, Span{selected.end, std::max(selected.end, *count)}) : std::nullopt;

    // Which link a placeholder stands for follows from the placeholders before it;
    // without that text they cannot be followed, and are dropped.
    std::optional<Piece> piece = Piece{*raw, {}, {}};
    const int firstLink = before ? int(before->count(placeholder)) : 0;
    if (before && raw->contains(placeholder))
        piece = selectedThroughLinks(node, {*raw, firstLink}, depth);
    if (!piece || !before)
        return piece;
    if (!piece->before)
        piece->before = contextThroughLinks(node, {*before, 0}, depth, true);
    if (!piece->after && after)
        piece->after = contextThroughLinks(node, {*after, firstLink + int(raw->count(placeholder))}, depth, false);
    return piece;
}

// The selected stretch of a text with placeholders: each one is replaced by the
// selection inside its object (a paragraph the selection starts or ends in) or, when
// the selection covers it whole, by all of its text. Where the selection starts or
// ends inside an object, that object's text around it is the context.
std::optional<SelectionWalk::Piece> SelectionWalk::selectedThroughLinks(AccessibleNode &node, const Stretch &stretch,
                                                                        int depth)
{
    const QStringList parts = stretch.raw.split(placeholder);
    const qsizetype links = parts.size() - 1;
    TextAssembler selected;
    Piece piece;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        selected.add(parts.at(i));
        if (i == links || !mayVisit(depth + 1))
            continue;
        std::unique_ptr<AccessibleNode> target = node.linkTarget(stretch.firstLink + int(i));
        if (!target)
            continue;
        const bool startsInside = i == 0 && parts.first().isEmpty();
        const bool endsInside = i == links - 1 && parts.last().isEmpty();
        if (const std::optional<Piece> inner = pieceAt(*target, depth + 1)) {
            selected.add(inner->selected, target->isInline());
            // A selection that starts at the object's start (or ends at its end) has
            // its context outside the object: in the text around the placeholder.
            if (startsInside && !isBlank(inner->before))
                piece.before = inner->before;
            if (endsInside && !isBlank(inner->after))
                piece.after = inner->after;
        } else if (!startsInside && !endsInside) {
            if (const auto whole = wholeText(*target, depth + 1))
                selected.add(*whole, target->isInline());
        }
    }
    piece.selected = selected.text();
    if (piece.selected.isEmpty())
        return std::nullopt;
    return piece;
}

// Text around a selection with the placeholders nearest to it replaced by their
// objects' text; farther ones are dropped.
QString SelectionWalk::contextThroughLinks(AccessibleNode &node, const Stretch &stretch, int depth, bool nearEnd)
{
    if (!stretch.raw.contains(placeholder))
        return stretch.raw;
    const QStringList parts = stretch.raw.split(placeholder);
    const qsizetype links = parts.size() - 1;
    TextAssembler text;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        text.add(parts.at(i));
        const bool near = nearEnd ? i >= links - contextLinks : i < contextLinks;
        if (i == links || !near || !mayVisit(depth + 1))
            continue;
        std::unique_ptr<AccessibleNode> target = node.linkTarget(stretch.firstLink + int(i));
        if (!target)
            continue;
        if (const auto whole = wholeText(*target, depth + 1))
            text.add(*whole, target->isInline());
    }
    return text.text();
}

bool SelectionWalk::isEmptyText(AccessibleNode &node)
{
    return node.hasText() && answerOf([&] { return node.characterCount(); }) == 0;
}

std::optional<QString> SelectionWalk::wholeText(AccessibleNode &node, int depth)
{
    if (!node.hasText())
        return std::nullopt;
    const auto count = answerOf([&] { return node.characterCount(); });
    const std::optional<QString> raw = count ? readText(node, Span{0, *count}) : std::nullopt;
    if (!raw)
        return std::nullopt;
    return contextThroughLinks(node, {*raw, 0}, depth, false);
}

// A child the application counted but did not hand over in time: the content of a
// web view, in a process of its own, may be busy with the focus change of the very
// press for a moment.
std::unique_ptr<AccessibleNode> SelectionWalk::childOf(AccessibleNode &node, int index)
{
    return answerOf([&] { return node.child(index); });
}

std::optional<QString> SelectionWalk::readText(AccessibleNode &node, Span span)
{
    return answerOf([&] { return node.text(span); });
}
