/*
 * Shows plain text through a TextBlock that is laid out on demand; the block is mutable so that
 * const size queries can lay it out for the width they ask about. A height-for-width size policy
 * lets layouts ask for the height at the width they offer.
 */
#include "WrappingLabel.h"

#include <QEvent>
#include <QPainter>

#include <cmath>

WrappingLabel::WrappingLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
    : QWidget(parent)
    , m_block(font, 0)
    , m_color(color)
{
    setFont(font);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setText(text);
}

void WrappingLabel::setText(const QString &text)
{
    // The same text skips relayout and the accessibility update.
    if (text == m_block.text())
        return;
    m_block.setContent(text);
    setAccessibleName(text);
    updateGeometry();
    update();
}

void WrappingLabel::setColor(const QColor &color)
{
    m_color = color;
    update();
}

int WrappingLabel::heightForWidth(int width) const
{
    // Rounds up so a fractional height, such as 31.2, becomes 32 and the last line is not clipped.
    return int(std::ceil(m_block.heightForWidth(width)));
}

QSize WrappingLabel::sizeHint() const
{
    const int width = int(m_block.naturalWidth());
    return {width, heightForWidth(width)};
}

QSize WrappingLabel::minimumSizeHint() const
{
    // The narrower of the natural width and four average characters, and one line high.
    return {std::min(int(m_block.naturalWidth()), fontMetrics().averageCharWidth() * 4), fontMetrics().height()};
}

void WrappingLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // A size query may have left the block laid out for another width, so it is laid out for the
    // current one first.
    m_block.heightForWidth(width());
    m_block.draw(painter, QPointF(0, 0), m_color);
}

void WrappingLabel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange) {
        // Keeps the block's font in step with the widget's, for instance after a style change.
        m_block.setFont(font());
        updateGeometry();
    }
    QWidget::changeEvent(event);
}
