#pragma once

#include "Models/ExplanationResult.h"

// Splits an answer at its first blank line: the first paragraph, then the rest.
namespace ResponseParser {

ExplanationResult parse(const QString &text);

} // namespace ResponseParser
