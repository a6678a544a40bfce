#pragma once

#include "Infrastructure/CancellationToken.h"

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

    // The selection at the focused element of the application run by `pid` (in it,
    // below a focused container, or inside the embedded objects of web content): none
    // when the process is not on the accessibility bus, nothing in it has the focus,
    // nothing but embedded-object placeholders is selected there, the reads take
    // longer than `budget`, or `cancel` fires. Blocks the calling thread: call it on a
    // worker.
    static constexpr std::chrono::milliseconds defaultBudget{1500};
    static std::optional<Selection> readFocusedSelection(qint64 pid, std::chrono::milliseconds budget = defaultBudget,
                                                         const CancellationToken *cancel = nullptr);
};
