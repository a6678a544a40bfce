#pragma once

#include "Infrastructure/CancellationToken.h"

#include <QDeadlineTimer>
#include <QString>

#include <chrono>
#include <optional>

// Reads the selection of an application's focused element over AT-SPI.
class AccessibilityReader
{
public:
    struct Selection
    {
        // Never empty; never holds an embedded-object placeholder (U+FFFC).
        QString selectedText;
        // The element's whole text; empty when it could not be read.
        QString wholeText;
        // Where the selection lies in `wholeText`, in UTF-16 code units; none when
        // the whole text could not be read.
        std::optional<qsizetype> location;
        qsizetype length = 0;
    };

    // What a read found, from least to most.
    enum class Found {
        // The application is not on the accessibility bus, or gave no answer.
        Nothing,
        // On the bus, but no focused object with text was found there (nothing
        // focused, a focused button, or a selection of placeholders only).
        NoFocusedText,
        // The focused object has text, and nothing is selected in it.
        NothingSelected,
        // `selection` holds the selection.
        Selected,
    };
    // Whether the read may walk the whole tree of the application to find its focused
    // object (hundreds of round trips in a large window), or only asks for it.
    enum class Search { FocusOnly, WalkTree };

    struct Result
    {
        Found found = Found::Nothing;
        std::optional<Selection> selection;
        // A call got no answer within its limit, or the read ran out of time: the
        // application is not answering (frozen or busy).
        bool timedOut = false;
    };

    // Reads the application run by `pid`: the object it last reported focused, its
    // own search for the focused object, or (with `Search::WalkTree`, bounded) a walk
    // of its tree; then the selection in, below a focused container, or inside the
    // embedded objects of web content. Gives up at `deadline`, or when `cancel` fires.
    // Blocks the calling thread: call it on a worker.
    static Result read(qint64 pid, const QDeadlineTimer &deadline, Search search,
                       const CancellationToken *cancel = nullptr);

    // The selection at the focused element (a read that may walk the tree); none
    // unless the read found one within `budget`.
    static std::optional<Selection> readFocusedSelection(
        qint64 pid, std::chrono::milliseconds budget = std::chrono::milliseconds(1500));
};
