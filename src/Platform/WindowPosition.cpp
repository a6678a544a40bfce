/*
 * Asks the X server, over Qt's own connection, where a window's corner lies; a window without a
 * platform handle yet gives none.
 */
#include "WindowPosition.h"

#include "Platform/XcbConnection.h"

#include <QWindow>

namespace WindowPosition {

std::optional<QPoint> onScreen(const QWindow *window)
{
    xcb_connection_t *native = XcbConnection::qtConnection();
    if (!native || !window || !window->handle())
        return std::nullopt;
    return XcbConnection(native).rootPosition(xcb_window_t(window->winId()));
}

} // namespace WindowPosition
