/*
 * Implements the answer text rules with one trimming loop, trimmedBy, driven by a predicate. The
 * end-of-text set is used for trimmed, and only spaces and tabs are used for bullet detection.
 * displayText trims first and then rewrites bullet lines.
 */
#include "AnswerText.h"

namespace {

bool isTrimmedAtEnds(char32_t c)
{
    if (c >= 0x0A && c <= 0x0D)
        return true;
    if (c == 0x85)
        return true;
    switch (QChar::category(c)) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

bool isLineSpace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// Characters of the sets above are all in the Basic Multilingual Plane.
QString trimmedBy(const QString &text, bool (*isTrimmed)(QChar))
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmed(text.at(begin)))
        ++begin;
    // end > begin keeps the two scans from crossing, so an all-blank text gives an empty string.
    while (end > begin && isTrimmed(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

namespace AnswerText {

QString trimmed(const QString &text)
{
    return trimmedBy(text, [](QChar c) { return isTrimmedAtEnds(c.unicode()); });
}

QString processBullets(const QString &text)
{
    static const QString bullet = QStringLiteral("  \u2022 ");
    QStringList lines = text.split(u'\n');
    for (QString &line : lines) {
        const QString inner = trimmedBy(line, isLineSpace);
        // Example: "\t - item " trims to "- item" and becomes "  • item", so the spaces around the
        // line are dropped too.
        if (inner.startsWith(QLatin1String("- ")) || inner.startsWith(QLatin1String("* ")))
            line = bullet + inner.mid(2);
    }
    return lines.join(u'\n');
}

QString displayText(const QString &text)
{
    return processBullets(trimmed(text));
}

QStringList sections(const QString &text)
{
    return text.split(QStringLiteral("\n---\n"), Qt::KeepEmptyParts);
}

} // namespace AnswerText
