/*
 * Wraps a QTextLayout for one block of text. setContent and setFont replace what is shaped and
 * mark the cached widths stale. layOut stacks lines with fixed spacing and records the width and
 * height. The queries read the lines of the last layout and give empty results before one exists.
 * Drawing either hands the whole layout to QTextLayout or, with tints, draws each line range by
 * range, so coloured stretches need no reshaping.
 */
#include "TextBlock.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QTextOption>

#include <algorithm>
#include <limits>

namespace {

bool hasRightToLeft(QStringView text)
{
    // Converting to UCS-4 first classifies characters outside the basic plane whole rather than as
    // surrogate halves.
    const QList<uint> codePoints = text.toUcs4();
    return std::any_of(codePoints.begin(), codePoints.end(), [](uint c) {
        const QChar::Direction direction = QChar::direction(char32_t(c));
        return direction == QChar::DirR || direction == QChar::DirAL || direction == QChar::DirRLE
            || direction == QChar::DirRLO || direction == QChar::DirRLI;
    });
}

// A glyph as drawn: which one, and where.
struct PlacedGlyph
{
    quint32 index;
    QPointF position;
    // Glyphs compare by index and exact position, which is how a ligature already drawn with the
    // previous range is recognised.
    bool operator==(const PlacedGlyph &) const = default;
};

QList<PlacedGlyph> placedGlyphs(const QGlyphRun &run)
{
    const QList<quint32> indexes = run.glyphIndexes();
    const QList<QPointF> positions = run.positions();
    QList<PlacedGlyph> glyphs;
    glyphs.reserve(indexes.size());
    for (qsizetype i = 0; i < indexes.size(); ++i)
        glyphs.append({indexes[i], positions[i]});
    return glyphs;
}

// Draws the glyphs of the text from `from` to `to` on `line` in `color`, and returns
// them. A glyph that stands for characters on both sides of `from` (a ligature) comes
// with the range before as well: it was drawn with it, in the colour of its first
// character, and is not drawn twice.
QList<PlacedGlyph> drawRange(QPainter &painter, const QTextLine &line, const QPointF &topLeft, qsizetype from,
                             qsizetype to, const QColor &color, const QList<PlacedGlyph> &before)
{
    // An empty range draws nothing and passes the earlier glyphs on, so a ligature that spans
    // several range borders still counts as drawn.
    if (to <= from)
        return before;
    painter.setPen(color);
    QList<PlacedGlyph> drawn;
    for (QGlyphRun run : line.glyphRuns(int(from), int(to - from))) {
        const QList<PlacedGlyph> glyphs = placedGlyphs(run);
        QList<quint32> indexes;
        QList<QPointF> positions;
        for (const PlacedGlyph &glyph : glyphs) {
            if (!before.contains(glyph)) {
                indexes.append(glyph.index);
                positions.append(glyph.position);
            }
        }
        // The run is rewritten only when glyphs were dropped; otherwise it stays as shaped.
        if (indexes.size() != glyphs.size()) {
            run.setGlyphIndexes(indexes);
            run.setPositions(positions);
        }
        painter.drawGlyphRun(topLeft, run);
        // Every glyph of the range is returned, skipped ones included, so the next range skips
        // them too.
        drawn += glyphs;
    }
    return drawn;
}

} // namespace

TextBlock::TextBlock(const QFont &font, qreal lineSpacing)
    : m_lineSpacing(lineSpacing)
{
    m_layout.setFont(font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setUseDesignMetrics(true);
    m_layout.setTextOption(option);
    m_layout.setCacheEnabled(true);
}

void TextBlock::setContent(const QString &text, const QList<QTextLayout::FormatRange> &formats)
{
    m_text = text;
    // Same length, so the formats' ranges still apply.
    QString laidOut = text;
    // The layout breaks lines at U+2028; replacing one character with one keeps indexes equal in
    // m_text and in the layout.
    laidOut.replace(u'\n', QChar::LineSeparator);
    m_layout.setText(laidOut);
    // A fresh format collection: the layout keeps every format it was ever given and
    // looks each new one up among them, which grows with every typewriter frame.
    m_layout.clearFormats();
    m_layout.setFormats(formats);
    // Negative values mark both caches stale, so the next heightForWidth and naturalWidth lay the
    // text out again.
    m_width = -1;
    m_naturalWidth = -1;
}

void TextBlock::setFont(const QFont &font)
{
    m_layout.setFont(font);
    m_width = -1;
    m_naturalWidth = -1;
}

void TextBlock::layOut(qreal width)
{
    m_layout.beginLayout();
    qreal y = 0;
    bool first = true;
    while (true) {
        QTextLine line = m_layout.createLine();
        if (!line.isValid())
            break;
        // Spacing goes only between lines. Example: three lines of height 20 with spacing 4 give a
        // height of 68.
        if (!first)
            y += m_lineSpacing;
        first = false;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    m_layout.endLayout();
    m_width = width;
    // An empty text is reported as 0 high, whatever line the layout made for it.
    m_height = m_text.isEmpty() ? 0 : y;
}

qreal TextBlock::heightForWidth(qreal width)
{
    if (width != m_width)
        layOut(width);
    return m_height;
}

qreal TextBlock::naturalWidth()
{
    if (m_naturalWidth >= 0)
        return m_naturalWidth;
    // Nothing wrapped: the lines laid out are those of no limit.
    const qreal width = m_width;
    // If no line of the current layout wrapped, its widths are already the unwrapped ones.
    // Otherwise, or before any layout, it lays out with a very wide line and afterwards restores
    // the earlier width, so drawing and the queries still see it.
    const bool layOutUnwrapped = width < 0 || wrapped();
    if (layOutUnwrapped)
        layOut(std::numeric_limits<int>::max() / 256.0);
    qreal widest = 0;
    for (int i = 0; i < m_layout.lineCount(); ++i)
        widest = std::max(widest, m_layout.lineAt(i).naturalTextWidth());
    m_naturalWidth = std::ceil(widest);
    if (layOutUnwrapped && width >= 0)
        layOut(width);
    return m_naturalWidth;
}

bool TextBlock::wrapped() const
{
    for (int i = 0; i + 1 < m_layout.lineCount(); ++i) {
        const QTextLine line = m_layout.lineAt(i);
        // A line counts as broken only by a '\n' at its end in m_text; an empty line, or one
        // ending on any other character, means the text wrapped there. The last line is never
        // checked.
        if (line.textLength() == 0 || m_text.at(line.textStart() + line.textLength() - 1) != u'\n')
            return true;
    }
    return false;
}

void TextBlock::draw(QPainter &painter, const QPointF &topLeft, const QColor &color, const QRectF &clip,
                     const QList<Tint> &tints) const
{
    if (m_text.isEmpty())
        return;
    painter.save();
    painter.setPen(color);
    if (tints.isEmpty())
        m_layout.draw(&painter, topLeft, {}, clip);
    else
        drawTinted(painter, topLeft, color, clip, tints);
    painter.restore();
}

void TextBlock::drawTinted(QPainter &painter, const QPointF &topLeft, const QColor &color, const QRectF &clip,
                           const QList<Tint> &tints) const
{
    for (int i = 0; i < m_layout.lineCount(); ++i) {
        const QTextLine line = m_layout.lineAt(i);
        const QRectF rect = line.rect().translated(topLeft);
        // Lines wholly above or below a valid clip are skipped; an invalid clip draws every line.
        if (clip.isValid() && (rect.bottom() < clip.top() || rect.top() > clip.bottom()))
            continue;
        const qsizetype lineEnd = line.textStart() + line.textLength();
        qsizetype position = line.textStart();
        QList<PlacedGlyph> drawn;
        for (const Tint &tint : tints) {
            // Each tint is clamped to the line. Example: for a line covering 10 to 30 and a tint
            // of 5 from 25, 10 to 25 is drawn plain, 25 to 30 is tinted and nothing is left.
            const qsizetype start = std::clamp(tint.start, position, lineEnd);
            const qsizetype end = std::clamp(tint.start + tint.length, start, lineEnd);
            drawn = drawRange(painter, line, topLeft, position, start, color, drawn);
            drawn = drawRange(painter, line, topLeft, start, end, tint.color, drawn);
            position = end;
        }
        drawRange(painter, line, topLeft, position, lineEnd, color, drawn);
    }
}

QRegion TextBlock::regionFrom(qsizetype position, const QPointF &topLeft) const
{
    const QTextLine line = m_layout.lineForTextPosition(int(position));
    if (!line.isValid())
        return {};
    const QFontMetricsF metrics(m_layout.font());
    // The largest negative bearing on either side widens the region so that ink past the advance
    // is included.
    const qreal overhang = std::max({0.0, -metrics.minLeftBearing(), -metrics.minRightBearing()});
    const bool rightToLeft = hasRightToLeft(QStringView(m_text).mid(line.textStart()));
    // When any right-to-left text follows this line's start, the region covers the whole line from
    // its left edge rather than starting at the cursor's x.
    const qreal left = rightToLeft ? 0 : line.cursorToX(int(position)) - overhang;
    const qreal right = std::max(m_width, line.naturalTextWidth()) + overhang;
    QRegion region(QRectF(left, line.y(), right - left, line.height()).translated(topLeft).toAlignedRect());
    const qreal below = line.y() + line.height();
    // All lines below are covered as one rectangle down to the block's height.
    if (m_height > below)
        region += QRectF(-overhang, below, right + overhang, m_height - below).translated(topLeft).toAlignedRect();
    return region;
}

qsizetype TextBlock::lineStartAt(qsizetype position) const
{
    const QTextLine line = m_layout.lineForTextPosition(int(position));
    return line.isValid() ? line.textStart() : 0;
}

qreal TextBlock::lineBottomAt(qsizetype position) const
{
    const QTextLine line = m_layout.lineForTextPosition(int(position));
    return line.isValid() ? line.y() + line.height() : 0;
}

qsizetype TextBlock::positionAt(const QPointF &point) const
{
    for (int i = 0; i < m_layout.lineCount(); ++i) {
        const QTextLine line = m_layout.lineAt(i);
        const QRectF rect = line.naturalTextRect();
        if (point.y() >= rect.top() && point.y() < rect.bottom() && point.x() >= rect.left()
            && point.x() < rect.right()) {
            const int cursor = line.xToCursor(point.x(), QTextLine::CursorOnCharacter);
            // A hit that maps past the last character counts as no character.
            return cursor < m_text.size() ? cursor : -1;
        }
    }
    return -1;
}
