/*
 * Tells whether a compositing manager runs by asking the X server, over Qt's connection, who owns
 * the _NET_WM_CM_S selection for the screen named in $DISPLAY.
 */
#include "Compositor.h"

#include "Platform/XcbConnection.h"

namespace Compositor {

namespace {

// The X screen of $DISPLAY (":0.1" names screen 1).
int screenNumber()
{
    const QByteArray display = qgetenv("DISPLAY");
    const qsizetype dot = display.lastIndexOf('.');
    const qsizetype colon = display.lastIndexOf(':');
    // For ":0.1" the last dot follows the colon, which gives 1; ":0", or a host name whose dots
    // all come before the colon, gives 0.
    return dot > colon ? display.mid(dot + 1).toInt() : 0;
}

} // namespace

bool isActive()
{
    xcb_connection_t *native = XcbConnection::qtConnection();
    if (!native)
        return false;
    const XcbConnection connection(native);
    const QByteArray selection = "_NET_WM_CM_S" + QByteArray::number(screenNumber());
    const xcb_atom_t atom = connection.atom(selection.constData());
    if (atom == XCB_ATOM_NONE)
        return false;
    xcb_get_selection_owner_reply_t *owner =
        xcb_get_selection_owner_reply(connection.get(), xcb_get_selection_owner(connection.get(), atom), nullptr);
    const bool owned = owner && owner->owner != XCB_NONE;
    free(owner);
    return owned;
}

} // namespace Compositor
