/*
 * Drives the compositor's blur protocol through X11 properties, over a wrapper around Qt's own xcb
 * connection. The blur counts as available only while a compositor is active and the root window
 * carries the protocol's property. For an empty region a request deletes the window's property;
 * otherwise it replaces the property with the region's rectangles and flushes.
 */
#include "BlurBehind.h"

#include "Platform/Compositor.h"
#include "Platform/XcbConnection.h"

#include <QList>

namespace BlurBehind {

namespace {

const char *blurAtomName = "_KDE_NET_WM_BLUR_BEHIND_REGION";

} // namespace

bool isAvailable()
{
    xcb_connection_t *native = XcbConnection::qtConnection();
    if (!native || !Compositor::isActive())
        return false;
    const XcbConnection connection(native);
    return connection.property(connection.root(), connection.atom(blurAtomName), XCB_GET_PROPERTY_TYPE_ANY).has_value();
}

void request(QWindow *window, const QRegion &region)
{
    xcb_connection_t *native = XcbConnection::qtConnection();
    if (!native || !window)
        return;
    const XcbConnection connection(native);
    const xcb_atom_t atom = connection.atom(blurAtomName);
    const auto id = xcb_window_t(window->winId());
    if (region.isEmpty()) {
        xcb_delete_property(native, id, atom);
        return;
    }
    // x, y, width and height of each rectangle, as CARDINALs.
    QList<quint32> rectangles;
    // Each rectangle adds four values, so the rectangles (0,0,10,5) and (0,5,20,5) give 8 values,
    // and 8 is the item count passed below.
    for (const QRect &rect : region) {
        rectangles << quint32(rect.x()) << quint32(rect.y()) << quint32(rect.width()) << quint32(rect.height());
    }
    xcb_change_property(native, XCB_PROP_MODE_REPLACE, id, atom, XCB_ATOM_CARDINAL, 32, quint32(rectangles.size()),
                        rectangles.constData());
    xcb_flush(native);
}

} // namespace BlurBehind
