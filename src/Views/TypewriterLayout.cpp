#include "TypewriterLayout.h"

#include <QPainter>

#include <algorithm>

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
    , m_whole(font, lineSpacing)
{
}

void TypewriterLayout::setContent(const QString &text, qsizetype fullyShownLength,
                                  const QList<TextBlock::Tint> &tints)
{
    m_fullyShownLength = fullyShownLength;
    m_tints = tints;
    // The settled lines stay only while the text still starts with them, fully shown.
    const bool settledStay = m_split <= fullyShownLength && text.startsWith(m_settled.text());
    if (text == m_text && settledStay)
        return;
    m_text = text;
    m_wholeStale = true;
    if (!settledStay)
        settleFrom(0);
    setActive();
}

void TypewriterLayout::settleFrom(qsizetype split)
{
    m_split = split;
    m_settled.setContent(m_text.left(split));
    m_settledHeight = 0;
    if (split == 0)
        return;
    m_settledHeight = m_settled.heightForWidth(m_width);
    // Ending with a line break, the settled block has an empty line after it: the
    // active lines take its place.
    if (isLineBreak(m_text.at(split - 1)))
        m_settledHeight = m_settled.lineBottomAt(split - 1);
}

void TypewriterLayout::setActive()
{
    m_active.setContent(m_text.mid(m_split));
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

void TypewriterLayout::syncWhole()
{
    if (!m_wholeStale)
        return;
    m_whole.setContent(m_text);
    m_wholeStale = false;
}

qreal TypewriterLayout::heightForOtherWidth(qreal width)
{
    auto found = std::find_if(m_otherWidths.begin(), m_otherWidths.end(),
                              [width](const auto &other) { return other.first == width; });
    if (found != m_otherWidths.end()) {
        std::rotate(found, found + 1, m_otherWidths.end());
    } else {
        if (m_otherWidths.size() == otherWidthsKept)
            m_otherWidths.erase(m_otherWidths.begin());
        m_otherWidths.emplace_back(width, std::make_unique<TypewriterLayout>(m_font, m_lineSpacing));
    }
    TypewriterLayout &other = *m_otherWidths.back().second;
    other.setContent(m_text, m_fullyShownLength, {});
    return other.heightForWidth(width);
}

void TypewriterLayout::settleLines()
{
    const qsizetype firstFading = m_fullyShownLength - m_split;
    const qsizetype lineStart = m_active.lineStartAt(firstFading);
    if (lineStart <= 0)
        return;
    // Only after a line break or where the text wrapped between words: a line that
    // starts inside a word (a word wider than the line) could be shaped differently
    // on its own.
    if (!m_text.at(m_split + lineStart - 1).isSpace())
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
    syncWhole();
    return m_whole.naturalWidth();
}

void TypewriterLayout::draw(QPainter &painter, const QPointF &topLeft, const QColor &color, const QRectF &clip) const
{
    if (m_split > 0 && clip.top() < topLeft.y() + m_settledHeight)
        m_settled.draw(painter, topLeft, color, clip);
    // Tinted characters are still fading: never in the settled lines.
    QList<TextBlock::Tint> activeTints = m_tints;
    for (TextBlock::Tint &tint : activeTints)
        tint.start -= m_split;
    m_active.draw(painter, topLeft + QPointF(0, activeTop()), color, clip, activeTints);
}

QRegion TypewriterLayout::regionFrom(qsizetype position, const QPointF &topLeft) const
{
    const QPointF activeTopLeft = topLeft + QPointF(0, activeTop());
    if (position >= m_split)
        return m_active.regionFrom(position - m_split, activeTopLeft);
    return m_settled.regionFrom(position, topLeft) + m_active.regionFrom(0, activeTopLeft);
}

qsizetype TypewriterLayout::lineStartAt(qsizetype position) const
{
    if (position < m_split)
        return m_settled.lineStartAt(position);
    return m_split + m_active.lineStartAt(position - m_split);
}
