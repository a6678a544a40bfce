#pragma once

#include "Views/TextBlock.h"

#include <QFont>
#include <QList>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

class QPainter;

// The wrapped lines of one typewriter frame, laid out for the next frame only from the
// line that holds the first character still fading in. The lines above it are settled:
// their characters are fully shown, and as the text grows at its end a greedy line
// break never moves them, so they keep their layout (a block of their own, drawn at
// the same place as in one layout of the whole text). Without this, every frame would
// shape the whole answer again.
class TypewriterLayout
{
public:
    TypewriterLayout(const QFont &font, qreal lineSpacing);

    // The frame's text, how much of it is fully shown, and the colours of the rest. Only a
    // new text is laid out again: the colours apply as the lines are drawn.
    void setContent(const QString &text, qsizetype fullyShownLength, const QList<TextBlock::Tint> &tints);

    // The layout that draws: kept across frames for one width.
    qreal heightForWidth(qreal width);
    // A height asked for another width (a layout weighing its options): laid out
    // apart, so that the drawing layout keeps its settled lines. A layout asks the same
    // few widths again after every change: each keeps settled lines of its own.
    qreal heightForOtherWidth(qreal width);
    // Width of the widest line when nothing wraps.
    qreal naturalWidth();
    // Draws the lines that reach into `clip` (relative to the painter).
    void draw(QPainter &painter, const QPointF &topLeft, const QColor &color, const QRectF &clip) const;
    // What the text from index `position` to its end covers when drawn at `topLeft`
    // (see TextBlock::regionFrom).
    QRegion regionFrom(qsizetype position, const QPointF &topLeft) const;
    // Start of the line that holds text index `position` (0 when none does).
    qsizetype lineStartAt(qsizetype position) const;

private:
    void settleFrom(qsizetype split);
    void setActive();
    void syncWhole();
    // Moves the settled lines down to the line of the first fading character.
    void settleLines();
    qreal activeTop() const;

    static constexpr size_t otherWidthsKept = 4;

    QFont m_font;
    qreal m_lineSpacing;
    QString m_text;
    qsizetype m_fullyShownLength = 0;
    QList<TextBlock::Tint> m_tints;
    TextBlock m_settled;
    TextBlock m_active;
    TextBlock m_whole;
    bool m_wholeStale = true;
    // Start of the active lines in the text.
    qsizetype m_split = 0;
    qreal m_settledHeight = 0;
    qreal m_width = -1;
    // Least recently asked first.
    std::vector<std::pair<qreal, std::unique_ptr<TypewriterLayout>>> m_otherWidths;
};
