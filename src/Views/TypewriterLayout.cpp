#include "TypewriterLayout.h"

#include <QPainter>

namespace {

bool isLineBreak(QChar c)
{
    return c == u'\n' || c == QChar::LineSeparator;
}

} // namespace

TypewriterLayout::TypewriterLayout(const QFont &font, qreal lineSpacing)
    : m_font(font)
    , m_lineSpacing(lineSpacing)
    , m_settled(font, lineSpacing)
    , m_active(font, lineSpacing)
{
}

void TypewriterLayout::setContent(const QString &text, qsizetype fullyShownLength,
                                  const QList<QTextLayout::FormatRange> &formats)
{
    m_text = text;
    m_fullyShownLength = fullyShownLength;
    m_formats = formats;
    // The settled lines stay only while the text still starts with them, fully shown.
    if (m_split > fullyShownLength || !text.startsWith(m_settled.text()))
        settleFrom(0);
    setActive();
}

void TypewriterLayout::settleFrom(qsizetype split)
{
    m_split = split;
    m_settled.setContent(m_text.left(split));
    m_settledHeight = split == 0 ? 0 : m_settled.heightForWidth(m_width);
}

void TypewriterLayout::setActive()
{
    QList<QTextLayout::FormatRange> shifted;
    shifted.reserve(m_formats.size());
    for (QTextLayout::FormatRange range : m_formats) {
        range.start -= int(m_split);
        shifted.append(range);
    }
    m_active.setContent(m_text.mid(m_split), shifted);
}

qreal TypewriterLayout::activeTop() const
{
    return m_split == 0 ? 0 : m_settledHeight + m_lineSpacing;
}

qreal TypewriterLayout::heightForWidth(qreal width)
{
    if (width != m_width) {
        m_width = width;
        if (m_split > 0) {
            settleFrom(0);
            setActive();
        }
    }
    m_active.heightForWidth(width);
    settleLines();
    return activeTop() + m_active.heightForWidth(width);
}

void TypewriterLayout::settleLines()
{
    const qsizetype firstFading = m_fullyShownLength - m_split;
    const qsizetype lineStart = m_active.lineStartAt(firstFading);
    if (lineStart <= 0)
        return;
    // Only where the text wrapped between words. A line that starts inside a word (a
    // word wider than the line) could be shaped differently on its own, and a block
    // that ends with a line break gets an empty line of its own after it.
    const QChar before = m_text.at(m_split + lineStart - 1);
    if (!before.isSpace() || isLineBreak(before))
        return;
    settleFrom(m_split + lineStart);
    setActive();
    m_active.heightForWidth(m_width);
}

qreal TypewriterLayout::naturalWidth()
{
    if (m_split == 0)
        return m_active.naturalWidth();
    // The settled lines wrapped: unwrapped, they run on into the active ones.
    TextBlock whole(m_font, m_lineSpacing);
    whole.setContent(m_text);
    return whole.naturalWidth();
}

void TypewriterLayout::draw(QPainter &painter, const QPointF &topLeft, const QColor &color) const
{
    if (m_split > 0)
        m_settled.draw(painter, topLeft, color);
    m_active.draw(painter, topLeft + QPointF(0, activeTop()), color);
}

qreal TypewriterLayout::lineTopAt(qsizetype position) const
{
    if (position < m_split)
        return m_settled.lineTopAt(position);
    return activeTop() + m_active.lineTopAt(position - m_split);
}
