#pragma once

#include <QString>

// One capture of the frontmost application's selection.
struct ExtractedText
{
    // Already shortened when longer than 500 characters.
    QString selected;
    // The sentences around the selection with it in square brackets; may be empty.
    QString context;
};
