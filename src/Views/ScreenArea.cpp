/*
 * Finds the available geometry of the screen under a point, falling back to the primary screen,
 * and slides a frame vertically until it fits inside such an area.
 */
#include "ScreenArea.h"

#include <QGuiApplication>
#include <QScreen>

namespace ScreenArea {

std::optional<QRect> visibleAreaAt(QPoint point)
{
    QScreen *screen = QGuiApplication::screenAt(point);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    return screen->availableGeometry();
}

QRect keptInside(QRect frame, int below, const QRect &area)
{
    const int areaBottom = area.y() + area.height();
    // Example: area top 0 and height 800, frame top 700 and height 80, below 40: 820 exceeds 800,
    // so the top moves to 680.
    if (frame.y() + frame.height() + below > areaBottom)
        frame.moveTop(areaBottom - frame.height() - below);
    // Checked second, so the top edge wins when the frame plus `below` is taller than the area.
    if (frame.y() < area.y())
        frame.moveTop(area.y());
    return frame;
}

} // namespace ScreenArea
