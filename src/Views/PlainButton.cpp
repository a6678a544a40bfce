/*
 * Draws a QAbstractButton as a bare label: an optional symbol pixmap followed by text in one
 * colour, centred inside the padding, over an optional rounded fill and outline. Each setter
 * stores its value and then asks for a new geometry, a repaint, or both. setSymbol and setColor
 * also drop the cached pixmap, so symbolPixmap renders it again at the next paint. labelSize feeds
 * both sizeHint and paintEvent, so the space the button asks for and the space it draws in agree.
 */
#include "PlainButton.h"

#include "Views/AppConstants.h"
#include "Views/SymbolImage.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

// Space between symbol and text, counted only when both are present.
constexpr int symbolGap = 6;
constexpr qreal disabledOpacity = 0.4;
constexpr qreal pressedOpacity = 0.6;
// Half of this width is the ring's inset in paintEvent, so the whole stroke stays inside the
// widget.
constexpr qreal focusRingWidth = 1.5;

} // namespace

PlainButton::PlainButton(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
    : QAbstractButton(parent)
    , m_color(color)
{
    setText(text);
    setFont(font);
    setCursor(Qt::PointingHandCursor);
    // Reached with Tab; a click leaves the keyboard where it is.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void PlainButton::setSymbol(const QString &themeName, const QString &bundledName, int pixelSize)
{
    m_themeName = themeName;
    m_bundledName = bundledName;
    m_symbolSize = pixelSize;
    // Dropped so the next paint renders the new symbol; updateGeometry follows because a new pixel
    // size changes the size hint.
    m_symbolPixmap = QPixmap();
    updateGeometry();
    update();
}

void PlainButton::keyPressEvent(QKeyEvent *event)
{
    // Return and Enter press it too, as they do a dialog's buttons.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Auto-repeats are ignored, so holding Return clicks once rather than again and again.
        if (!event->isAutoRepeat())
            animateClick();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void PlainButton::setColor(const QColor &color)
{
    m_color = color;
    // The symbol is rendered in this colour, so the cached pixmap is no longer valid.
    m_symbolPixmap = QPixmap();
    update();
}

void PlainButton::setPadding(const QMargins &padding)
{
    m_padding = padding;
    updateGeometry();
}

void PlainButton::setBackground(const QColor &fill, const QColor &outline, qreal radius)
{
    m_fill = fill;
    m_outline = outline;
    m_radius = radius;
    update();
}

QSize PlainButton::labelSize() const
{
    const QFontMetrics metrics(font());
    // Example: empty text with an 11 px symbol gives 11 × 11; text of advance 30 with the same
    // symbol gives a width of 30 + 11 + 6 = 47.
    int width = text().isEmpty() ? 0 : metrics.horizontalAdvance(text());
    int height = text().isEmpty() ? 0 : metrics.height();
    if (m_symbolSize > 0) {
        width += m_symbolSize + (text().isEmpty() ? 0 : symbolGap);
        height = std::max(height, m_symbolSize);
    }
    return {width, height};
}

const QPixmap &PlainButton::symbolPixmap()
{
    // Also rendered again when the device pixel ratio changes, such as on a screen with another
    // scale, so the symbol stays sharp.
    if (m_symbolPixmap.isNull() || m_symbolPixmap.devicePixelRatio() != devicePixelRatioF()) {
        m_symbolPixmap =
            SymbolImage::themedPixmap(m_themeName, m_bundledName, m_symbolSize, m_color, devicePixelRatioF());
    }
    return m_symbolPixmap;
}

QSize PlainButton::sizeHint() const
{
    const QSize label = labelSize();
    return {label.width() + m_padding.left() + m_padding.right(),
            label.height() + m_padding.top() + m_padding.bottom()};
}

void PlainButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_fill.isValid()) {
        QPainterPath outline;
        // The half-pixel inset puts the 1 px outline on pixel centres, inside the widget's rect.
        outline.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
        painter.fillPath(outline, m_fill);
        painter.setPen(QPen(m_outline, 1));
        painter.drawPath(outline);
    }
    if (hasFocus()) {
        painter.setPen(QPen(AppConstants::accentColor(), focusRingWidth));
        const qreal inset = focusRingWidth / 2;
        // Without a background the ring still gets rounded corners of radius 4.
        const qreal radius = m_fill.isValid() ? m_radius : 4;
        painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), radius, radius);
    }
    if (!isEnabled())
        painter.setOpacity(disabledOpacity);
    else if (isDown())
        painter.setOpacity(pressedOpacity);

    const QRect content = rect().marginsRemoved(m_padding);
    const QSize label = labelSize();
    // The label is centred in the content rect; when it is wider, it starts at the left edge and
    // the text rect below cuts it off.
    int x = content.left() + std::max(0, (content.width() - label.width()) / 2);
    const int centreY = content.center().y();
    if (m_symbolSize > 0) {
        painter.drawPixmap(QPoint(x, centreY - m_symbolSize / 2), symbolPixmap());
        x += m_symbolSize + symbolGap;
    }
    if (!text().isEmpty()) {
        painter.setPen(m_color);
        painter.setFont(font());
        // The +1 is there because QRect::right() is inclusive, so the rect reaches the content's
        // last column.
        painter.drawText(QRect(x, content.top(), content.right() - x + 1, content.height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    }
}
