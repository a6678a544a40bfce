#pragma once

// Whether the desktop composites windows, so that a translucent window shows what
// lies under it (without a compositor its transparent pixels show black).
namespace Compositor {

// True while a compositing manager holds the screen's _NET_WM_CM_S<n> selection.
bool isActive();

} // namespace Compositor
