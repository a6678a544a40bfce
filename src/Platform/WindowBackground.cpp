/*
 * Writes a colour into a Qt window's X background pixel, reading the window's depth first to
 * choose premultiplied ARGB or plain RGB.
 */
#include "WindowBackground.h"

#include "Platform/XcbConnection.h"

#include <QWindow>

#include <xcb/xcb.h>

#include <memory>

namespace WindowBackground {

namespace {

int depthOf(xcb_connection_t *connection, xcb_window_t window)
{
    const std::unique_ptr<xcb_get_geometry_reply_t, decltype(&free)> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr), free);
    return geometry ? geometry->depth : 0;
}

} // namespace

void set(QWindow *window, const QColor &color)
{
    xcb_connection_t *connection = XcbConnection::qtConnection();
    if (!connection || !window)
        return;
    const auto id = xcb_window_t(window->winId());
    // A 32-bit window holds premultiplied ARGB; a 24-bit one plain RGB.
    const QRgb premultiplied = qPremultiply(color.rgba());
    // Example: 50% red, 0x80ff0000, premultiplies to 0x80800000, and a 24-bit window gets
    // 0x800000. A failed geometry read gives depth 0 and takes the RGB branch.
    const quint32 pixel = depthOf(connection, id) == 32 ? premultiplied : (premultiplied & 0xffffff);
    xcb_change_window_attributes(connection, id, XCB_CW_BACK_PIXEL, &pixel);
    xcb_flush(connection);
}

} // namespace WindowBackground
