#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QRegion>
#include <QTextLayout>

class QPainter;

// One block of wrapping text drawn without a widget of its own: a QTextLayout whose
// lines wrap at word boundaries (anywhere when a word is wider than the line) and
// keep `lineSpacing` pixels between them. Line breaks in the text start new lines.
// An empty text takes no space.
class TextBlock
{
public:
    // A stretch of the text drawn in a colour of its own over the same layout: unlike a
    // format, a colour that changes every frame shapes nothing again.
    struct Tint
    {
        qsizetype start = 0;
        qsizetype length = 0;
        QColor color;
    };

    TextBlock(const QFont &font, qreal lineSpacing);

    void setContent(const QString &text, const QList<QTextLayout::FormatRange> &formats = {});
    void setFont(const QFont &font);
    QString text() const { return m_text; }

    // Height of the text wrapped in `width`; the lines keep that width until the next call.
    qreal heightForWidth(qreal width);
    // Width of the widest line when nothing wraps.
    qreal naturalWidth();
    // Draws the lines laid out last with `color` where no format or tint sets one; only
    // those that reach into `clip` (relative to the painter) when it is valid. `tints`
    // are in text order and do not overlap.
    void draw(QPainter &painter, const QPointF &topLeft, const QColor &color, const QRectF &clip = {},
              const QList<Tint> &tints = {}) const;
    // What the text from index `position` to its end covers in the last layout drawn
    // at `topLeft`: the rest of the line that holds it, then every line below, with room
    // for ink that reaches past a glyph's advance. Whole lines where the text runs right
    // to left.
    QRegion regionFrom(qsizetype position, const QPointF &topLeft) const;
    // Start of the line that holds text index `position` in the last layout (0 when none does).
    qsizetype lineStartAt(qsizetype position) const;
    // Bottom of the line that holds text index `position` in the last layout (0 when none does).
    qreal lineBottomAt(qsizetype position) const;
    // Index in the text under `point` (relative to the block's top left), or -1.
    qsizetype positionAt(const QPointF &point) const;

private:
    void layOut(qreal width);
    // A line of the last layout ends where the text did not break.
    bool wrapped() const;
    void drawTinted(QPainter &painter, const QPointF &topLeft, const QColor &color, const QRectF &clip,
                    const QList<Tint> &tints) const;

    QTextLayout m_layout;
    QString m_text;
    qreal m_lineSpacing;
    qreal m_width = -1;
    qreal m_height = 0;
    qreal m_naturalWidth = -1;
};
