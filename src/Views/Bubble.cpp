/*
 * Wraps one content widget in a padded vertical layout and paints an antialiased rounded rectangle
 * in the background colour behind it.
 */
#include "Bubble.h"

#include <QPainter>
#include <QVBoxLayout>

Bubble::Bubble(QWidget *content, const QColor &background, QWidget *parent)
    : QWidget(parent)
    , m_content(content)
    , m_background(background)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(0);
    layout->addWidget(content);
}

void Bubble::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // No pen, so the shape has no outline.
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_background);
    painter.drawRoundedRect(rect(), cornerRadius, cornerRadius);
}
