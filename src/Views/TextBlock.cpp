#include "TextBlock.h"

#include <QPainter>
#include <QTextOption>

#include <limits>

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
    laidOut.replace(u'\n', QChar::LineSeparator);
    m_layout.setText(laidOut);
    // A fresh format collection: the layout keeps every format it was ever given and
    // looks each new one up among them, which grows with every typewriter frame.
    m_layout.clearFormats();
    m_layout.setFormats(formats);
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
        if (!first)
            y += m_lineSpacing;
        first = false;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    m_layout.endLayout();
    m_width = width;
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
    if (m_naturalWidth < 0) {
        const qreal width = m_width;
        layOut(std::numeric_limits<int>::max() / 256.0);
        qreal widest = 0;
        for (int i = 0; i < m_layout.lineCount(); ++i)
            widest = std::max(widest, m_layout.lineAt(i).naturalTextWidth());
        m_naturalWidth = std::ceil(widest);
        if (width >= 0)
            layOut(width);
    }
    return m_naturalWidth;
}

void TextBlock::draw(QPainter &painter, const QPointF &topLeft, const QColor &color, const QRectF &clip) const
{
    if (m_text.isEmpty())
        return;
    painter.save();
    painter.setPen(color);
    m_layout.draw(&painter, topLeft, {}, clip);
    painter.restore();
}

qreal TextBlock::lineTopAt(qsizetype position) const
{
    const QTextLine line = m_layout.lineForTextPosition(int(position));
    return line.isValid() ? line.y() : 0;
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
            return cursor < m_text.size() ? cursor : -1;
        }
    }
    return -1;
}
