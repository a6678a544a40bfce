#pragma once

#include "Views/RoundedCorners.h"

#include <QPointer>
#include <QWidget>

#include <optional>

// The popup's floating window: frameless, translucent, always on top, and never
// focused, so the application the user works in keeps the keyboard. It hosts one
// content widget filling it, clips it to rounded corners, and moves when the user
// drags any point of its background.
class PopupPanel : public QWidget
{
    Q_OBJECT

public:
    static constexpr int cornerRadius = 12;

    // Takes ownership of `content`.
    explicit PopupPanel(QWidget *content);

    QWidget *content() const { return m_content; }
    RoundedCorners::Corners roundedCorners() const { return m_corners; }
    void setRoundedCorners(RoundedCorners::Corners corners);
    // Set once the closing animation has started; the panel then only disappears.
    bool isClosing() const { return m_closing; }
    void setClosing(bool closing) { m_closing = closing; }

signals:
    // The window moved on screen (a drag, or any placement).
    void moved();
    // The content took another size than the window's: the window should follow it
    // before anything is drawn, or the content shows cut off or with a gap under it.
    void contentResized();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void updateMask();
    // Qt's record of a new window's position can be stale (see WindowPosition): once
    // shown, the panel takes the position the screen shows.
    void takePositionFromScreen();

    QPointer<QWidget> m_content;
    RoundedCorners::Corners m_corners = RoundedCorners::All;
    // The pointer's position in the window while dragging.
    std::optional<QPoint> m_dragOffset;
    bool m_closing = false;
};
