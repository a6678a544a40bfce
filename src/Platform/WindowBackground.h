#pragma once

#include <QColor>

class QWindow;

// The colour the X server itself fills a window's newly exposed parts with. Without a
// compositor, a part the window manager has just added to a window shows black (or
// what lay there before) until the application draws it; the window's own colour
// there reads as the window growing, not as a flash.
namespace WindowBackground {

// Sets `window`'s background to `color` (alpha premultiplied for a window with an
// alpha channel). Does nothing without X11.
void set(QWindow *window, const QColor &color);

} // namespace WindowBackground
