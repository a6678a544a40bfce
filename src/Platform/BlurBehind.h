#pragma once

#include <QRegion>
#include <QWindow>

// Blur of what lies behind a translucent window, where the compositor offers it: the
// _KDE_NET_WM_BLUR_BEHIND_REGION protocol, which a compositor that blurs announces by
// a property of that name on the root window. Most X11 compositors (xcompmgr, picom
// without its blur) do not: a translucent window then shows what lies behind sharply.
namespace BlurBehind {

// True while a compositor runs and announces the blur.
bool isAvailable();
// Asks the compositor to blur behind `region` (in the window's own pixels) of
// `window`; an empty region withdraws the request. Does nothing without X11.
void request(QWindow *window, const QRegion &region);

} // namespace BlurBehind
