#pragma once

#include <QString>

// Counting and cutting by user-perceived characters (extended grapheme clusters),
// so an emoji or a letter with combining marks is never split.
namespace Graphemes {

qsizetype count(const QString &text);
// The first / last `n` characters (the whole text when it has fewer).
QString left(const QString &text, qsizetype n);
QString right(const QString &text, qsizetype n);

} // namespace Graphemes
