#include "PopupPanel.h"

#include "Platform/WindowBackground.h"
#include "Platform/WindowPosition.h"
#include "Views/AppConstants.h"
#include "Views/Backdrop.h"

#include <QMouseEvent>
#include <QWindow>

PopupPanel::PopupPanel(QWidget *content)
    : QWidget(nullptr,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
                  | Qt::NoDropShadowWindowHint)
    , m_content(content)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    Backdrop::refresh();
    m_content->setParent(this);
    m_content->move(0, 0);
    m_content->installEventFilter(this);
}

bool PopupPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == windowHandle() && event->type() == QEvent::Expose && windowHandle()->isExposed()) {
        windowHandle()->removeEventFilter(this);
        takePositionFromScreen();
    }
    if (watched == m_content && event->type() == QEvent::Resize && m_content->size() != size())
        emit contentResized();
    return QWidget::eventFilter(watched, event);
}

void PopupPanel::setRoundedCorners(RoundedCorners::Corners corners)
{
    if (corners == m_corners)
        return;
    m_corners = corners;
    updateMask();
}

void PopupPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // No layout: a layout would hold the window at its content's minimum size, and
    // the opening and closing animations scale the window below it.
    if (m_content)
        m_content->setGeometry(rect());
    updateMask();
}

void PopupPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The window is exposed once the window manager has put it in place: its position
    // is checked then.
    if (!event->spontaneous())
        windowHandle()->installEventFilter(this);
    // What the window manager adds to the window shows the panel's colour until drawn.
    WindowBackground::set(windowHandle(), Backdrop::fill(AppConstants::panelColor()));
}

void PopupPanel::takePositionFromScreen()
{
    // Placing and moving the panel start from its position: a stale one would move it
    // there at its next change of size.
    const std::optional<QPoint> onScreen = WindowPosition::onScreen(windowHandle());
    if (onScreen && *onScreen != pos())
        move(*onScreen);
}

void PopupPanel::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    emit moved();
}

void PopupPanel::mousePressEvent(QMouseEvent *event)
{
    // Reached only by presses that no control inside took: the background.
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_dragOffset = event->position().toPoint();
    event->accept();
}

void PopupPanel::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragOffset || !(event->buttons() & Qt::LeftButton))
        return QWidget::mouseMoveEvent(event);
    move(event->globalPosition().toPoint() - *m_dragOffset);
    event->accept();
}

void PopupPanel::mouseReleaseEvent(QMouseEvent *event)
{
    m_dragOffset.reset();
    QWidget::mouseReleaseEvent(event);
}

void PopupPanel::updateMask()
{
    const QRegion shape = RoundedCorners::region(size(), cornerRadius, m_corners);
    setMask(shape);
    Backdrop::apply(*this, shape);
}
