#pragma once

#include <QString>
#include <QStringList>

// The plain-text rules shared by both renderings of an assistant answer: trimming,
// bullet lines and the sections separated by a "---" line.
namespace AnswerText {

// Removes white space and line breaks at both ends: Unicode category Z, U+000A to
// U+000D and U+0085 (a tab is not among them).
QString trimmed(const QString &text);

// Each line that starts with "- " or "* " once spaces and tabs around it are removed
// becomes "  • " followed by the rest of that trimmed line; other lines stay as they are.
QString processBullets(const QString &text);

// What the typewriter reveals: the trimmed text with its bullet lines.
QString displayText(const QString &text);

// The raw text cut at every "\n---\n"; k markers give k + 1 sections, empty ones kept.
QStringList sections(const QString &text);

} // namespace AnswerText
