/*
 * Counts and cuts text by grapheme clusters with QTextBoundaryFinder; offsetAfter turns a cluster
 * count into a UTF-16 offset for QString slicing. right counts all clusters first and so walks the
 * text twice.
 */
#include "Graphemes.h"

#include <QTextBoundaryFinder>

namespace {

// UTF-16 position after the first `n` clusters (or the text's end).
qsizetype offsetAfter(const QString &text, qsizetype n)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype position = 0;
    for (qsizetype i = 0; i < n && position < text.size(); ++i) {
        position = finder.toNextBoundary();
        if (position < 0)
            return text.size();
    }
    return position;
}

} // namespace

namespace Graphemes {

qsizetype count(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype clusters = 0;
    // Each boundary past 0 closes one cluster; the loop ends once no boundary is left.
    while (finder.toNextBoundary() > 0)
        ++clusters;
    return clusters;
}

QString left(const QString &text, qsizetype n)
{
    return text.left(offsetAfter(text, n));
}

QString right(const QString &text, qsizetype n)
{
    const qsizetype total = count(text);
    if (n >= total)
        return text;
    return text.mid(offsetAfter(text, total - n));
}

} // namespace Graphemes
