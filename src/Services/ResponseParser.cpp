/*
 * Trims the answer and cuts it at its first blank line, trimming both parts; whitespace alone
 * gives an empty result, and no blank line leaves the second part empty.
 */
#include "ResponseParser.h"

#include <QStringList>

namespace ResponseParser {

ExplanationResult parse(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    const qsizetype split = trimmed.indexOf(QStringLiteral("\n\n"));
    if (split < 0)
        return {trimmed, {}};
    return {trimmed.left(split).trimmed(), trimmed.mid(split + 2).trimmed()};
}

} // namespace ResponseParser
