#pragma once

#include <QPoint>

#include <optional>

class QWindow;

// Where a window is on screen as the X server has it. Qt's own record can be wrong
// from a window's first showing on: Qt asks the server for the position only when it
// handles the window's first ConfigureNotify, and by then a reparenting window manager
// (openbox) may have put the window into a frame it has not yet moved into place. The
// window lands where it was asked to be, but Qt keeps the frame's old corner, and no
// later event corrects it.
namespace WindowPosition {

// The top-left corner of `window` on the root window now; none without X11 or before
// the window exists.
std::optional<QPoint> onScreen(const QWindow *window);

} // namespace WindowPosition
