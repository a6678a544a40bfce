#pragma once

#include "Text/StyledText.h"

#include <optional>

// Inline Markdown after CommonMark's inline rules: emphasis and strong emphasis (`*`,
// `_`), strikethrough (`~`, `~~`), code spans, inline links and images (shown as their
// text, linked), autolinks, backslash escapes and character references. Block syntax
// (headings, quotes, list markers, fences, tables, thematic breaks) is not recognised,
// so it stays as its literal characters, and every space and line break stays in place.
namespace InlineMarkdown {

// None when the text cannot be parsed (it holds unpaired UTF-16 surrogates).
std::optional<StyledText> parse(const QString &source);

} // namespace InlineMarkdown
