#pragma once

#include <QString>

// An answer split into its first paragraph and the rest.
struct ExplanationResult
{
    QString explanation;
    QString details;
};
