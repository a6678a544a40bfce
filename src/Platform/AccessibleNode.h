#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <vector>

// One object of an application's accessibility tree, as the selection read sees it.
// Every query that asks the application returns none when the call got no answer (an
// error or a time-out), so a failed call is never mistaken for "nothing there".
// Offsets are the toolkit's own (code points or UTF-16 units): they are only passed
// back to the same object, never used to slice text here.
class AccessibleNode
{
public:
    struct Span
    {
        int start = 0;
        int end = 0;
        bool isEmpty() const { return end <= start; }
    };
    struct States
    {
        bool focused = false;
        bool managesDescendants = false;
    };

    virtual ~AccessibleNode() = default;

    // None also when the object is gone.
    virtual std::optional<States> states() = 0;
    virtual std::optional<int> childCount() = 0;
    virtual std::unique_ptr<AccessibleNode> child(int index) = 0;
    // The first focused object below this one (not itself), found by the application
    // in one call; none when the application offers no such search or it got no
    // answer, an empty pointer when it answered that nothing is focused.
    virtual std::optional<std::unique_ptr<AccessibleNode>> focusedDescendantBySearch() = 0;
    // The objects below this one that are on screen, in tree order, found by the
    // application in one call; none when it offers no such search or got no answer.
    virtual std::optional<std::vector<std::unique_ptr<AccessibleNode>>> showingDescendantsBySearch() = 0;
    virtual std::unique_ptr<AccessibleNode> parent() = 0;
    virtual std::optional<int> indexInParent() = 0;
    virtual bool isSameObject(AccessibleNode &other) = 0;

    // Whether the object has the Text interface; the text queries below need it.
    virtual bool hasText() = 0;
    virtual std::optional<int> characterCount() = 0;
    // The first selection, ordered; an empty span when nothing is selected.
    virtual std::optional<Span> selection() = 0;
    virtual std::optional<QString> text(Span span) = 0;
    // The object that the `index`-th embedded-object character (U+FFFC) of the text
    // stands for, through the Hypertext and Hyperlink interfaces; empty when it cannot
    // be had.
    virtual std::unique_ptr<AccessibleNode> linkTarget(int index) = 0;
    // Whether the object flows within a line of its parent's text (a link, an image)
    // rather than standing as a block of its own (a paragraph, a heading).
    virtual bool isInline() = 0;
};
