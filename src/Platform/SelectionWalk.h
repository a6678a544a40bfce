#pragma once

#include "AccessibilityReader.h"
#include "AccessibleNode.h"

#include <QDeadlineTimer>

#include <functional>
#include <memory>
#include <optional>

// Finds the focused object of an application and the selection at or below it: in
// the object itself, in a descendant (a focused frame whose page holds the text), and
// through the embedded objects of web content, where a document's text holds one
// U+FFFC placeholder per paragraph and the words live in the paragraph. Every step
// counts against one deadline and a bound on the objects visited.
class SelectionWalk
{
public:
    // `stopsAnswering` tells when the application no longer answers, which ends the
    // walk as the deadline does.
    explicit SelectionWalk(const QDeadlineTimer &deadline, std::function<bool()> stopsAnswering = {});

    // Whether finding the focused object may walk the application's whole tree: a
    // walk asks every object, hundreds of round trips in a large window.
    enum class TreeWalk { Allowed, Forbidden };

    // The focused object below `application`: `lastFocused` (the object the
    // application last reported focused) while it is still focused; else the
    // application's own search when it offers one and found something; else, when
    // allowed, a depth-first walk of the tree; else `lastFocused` while it still
    // answers. Then the same below each focused object found that has no text, down
    // to one that has.
    std::unique_ptr<AccessibleNode> focusedElement(AccessibleNode &application,
                                                   std::unique_ptr<AccessibleNode> lastFocused = nullptr,
                                                   TreeWalk treeWalk = TreeWalk::Allowed);
    // The selected words at or below `focused`, in order, with the text around them
    // in the object that holds the selection; none when nothing but placeholders is
    // selected, or when the walk was cut short.
    std::optional<AccessibilityReader::Selection> selectionFrom(AccessibleNode &focused);

private:
    struct Piece
    {
        QString selected;
        // The text before and after the selection in the object that holds its start
        // and its end; none when it could not be read.
        std::optional<QString> before;
        std::optional<QString> after;
    };
    // Placeholders of one object's text, the first standing for link `firstLink`.
    struct Stretch
    {
        QString raw;
        int firstLink = 0;
    };

    bool mayVisit(int depth);
    bool mayAsk() const;
    template<typename Call>
    auto answerOf(Call call) -> decltype(call());
    std::unique_ptr<AccessibleNode> focusedBelow(AccessibleNode &node);
    // `focused`, or the focused object with text inside it.
    std::unique_ptr<AccessibleNode> textHolder(std::unique_ptr<AccessibleNode> focused);
    std::unique_ptr<AccessibleNode> searchFocused(AccessibleNode &node, int depth);
    std::optional<Piece> pieceAt(AccessibleNode &node, int depth);
    std::optional<Piece> pieceFromChildren(AccessibleNode &node, int depth);
    int firstSelectedChild(AccessibleNode &node, int depth);
    std::optional<int> childIndexAbove(AccessibleNode &node, AccessibleNode &descendant);
    std::optional<Piece> pieceFromText(AccessibleNode &node, AccessibleNode::Span selected, int depth);
    std::optional<Piece> selectedThroughLinks(AccessibleNode &node, const Stretch &stretch, int depth);
    QString contextThroughLinks(AccessibleNode &node, const Stretch &stretch, int depth, bool nearEnd);
    std::optional<QString> wholeText(AccessibleNode &node, int depth);
    bool isEmptyText(AccessibleNode &node);
    std::unique_ptr<AccessibleNode> childOf(AccessibleNode &node, int index);
    std::optional<QString> readText(AccessibleNode &node, AccessibleNode::Span span);

    QDeadlineTimer m_deadline;
    std::function<bool()> m_stopsAnswering;
    int m_visited = 0;
};
