/*
 * Builds the follow-up input bar, a translucent frameless tool window with a borderless line edit
 * and a square send button placed by hand. The constructor sets fonts, palette, localized
 * accessible names and an accent-tinted stylesheet, then lays the children out once. Each resize
 * lays them out again, clips the window to a shape with rounded bottom corners and hands that same
 * shape to the backdrop. paintEvent fills that outline with the backdrop fill of a dark
 * translucent colour, strokes a hairline border and draws a separator strip along the top.
 */
#include "InputWindow.h"

#include "Infrastructure/StringTables.h"
#include "Views/AppConstants.h"
#include "Views/Backdrop.h"
#include "Views/RoundedCorners.h"
#include "Views/WindowAccessibility.h"

#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <QPushButton>

namespace {

// The popover material: a dark backdrop, slightly translucent where it is blurred.
const QColor backgroundColor(38, 38, 42, 242);
const QColor borderColor(255, 255, 255, 64);
const QColor separatorColor(255, 255, 255, 26);
const QColor placeholderColor(255, 255, 255, 128);
constexpr qreal hairline = 0.5;
constexpr int fontPixelSize = 12;
constexpr int fieldInset = 12;
constexpr int fieldHeight = 24;
constexpr int buttonSize = 28;
constexpr int buttonInset = 12;

} // namespace

InputWindow::InputWindow(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint)
    , m_field(new QLineEdit(this))
    , m_sendButton(new QPushButton(QStringLiteral("↑"), this))
{
    // Without a translucent background the area outside the rounded outline and the alpha of
    // backgroundColor would not show through.
    setAttribute(Qt::WA_TranslucentBackground);
    // The height is barHeight from the start because layOut centres both children on barHeight,
    // not on the actual height.
    resize(width(), barHeight);
    WindowAccessibility::install();
    // Never shown (the bar has no title bar): the name assistive technology reads.
    setWindowTitle(StringTables::localized("popup.accessibility.question"));

    m_field->setFont(AppConstants::systemFont(fontPixelSize, QFont::Normal));
    m_field->setFrame(false);
    m_field->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_field->setPlaceholderText(StringTables::localized("popup.followUp.placeholder"));
    m_field->setAccessibleName(StringTables::localized("popup.accessibility.question"));
    QPalette palette = m_field->palette();
    palette.setColor(QPalette::Text, Qt::white);
    // Both the transparent Base and the stylesheet keep the field from painting its own
    // background, so the window's backdrop fill shows behind the text.
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::PlaceholderText, placeholderColor);
    m_field->setPalette(palette);
    m_field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));

    m_sendButton->setFont(AppConstants::systemFont(fontPixelSize, QFont::Bold));
    // Its arrow says nothing to a screen reader.
    m_sendButton->setAccessibleName(StringTables::localized("popup.accessibility.send"));
    // Reached with Tab; a click leaves the keyboard in the field.
    m_sendButton->setFocusPolicy(Qt::TabFocus);
    m_sendButton->setCursor(Qt::PointingHandCursor);
    const QColor &accent = AppConstants::accentColor();
    // A white ring shows the keyboard focus on the accent fill.
    m_sendButton->setStyleSheet(QStringLiteral("QPushButton { background: rgb(%1, %2, %3); color: black;"
                                               " border: none; border-radius: 6px; }"
                                               "QPushButton:focus { border: 2px solid white; }")
                                    .arg(accent.red())
                                    .arg(accent.green())
                                    .arg(accent.blue()));
    // Laid out once here so the children have geometry even before the first resize event arrives.
    layOut();
}

void InputWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layOut();
    // The mask clips drawing and clicks to the rounded shape, and the backdrop gets the same
    // region so its effect matches the visible outline.
    const QRegion shape = RoundedCorners::region(size(), cornerRadius, RoundedCorners::Bottom);
    setMask(shape);
    Backdrop::apply(*this, shape);
}

void InputWindow::layOut()
{
    const int w = width();
    // Vertically centred, e.g. (44 - 24) / 2 = 10; qMax keeps the width from going negative when
    // the bar is very narrow.
    m_field->setGeometry(fieldInset, (barHeight - fieldHeight) / 2, qMax(0, w - 56), fieldHeight);
    // Right-aligned: at a width of 400 the button sits at x = 400 - 12 - 28 = 360, y = (44 - 28) /
    // 2 = 8.
    m_sendButton->setGeometry(w - buttonInset - buttonSize, (barHeight - buttonSize) / 2, buttonSize, buttonSize);
}

void InputWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half the hairline at the sides and bottom so the 0.5 px stroke, centred on the
    // path, stays inside the widget; the top stays flush where the separator is drawn.
    const QRectF bounds = QRectF(rect()).adjusted(hairline / 2, 0, -hairline / 2, -hairline / 2);
    const QPainterPath outline = RoundedCorners::path(bounds, cornerRadius, RoundedCorners::Bottom);
    painter.fillPath(outline, Backdrop::fill(backgroundColor));
    painter.setPen(QPen(borderColor, hairline));
    painter.drawPath(outline);
    // A hairline-tall strip across the top marks the seam with the popup above.
    painter.fillRect(QRectF(0, 0, width(), hairline), separatorColor);
}
