#pragma once

#include <QPoint>
#include <QRect>

#include <optional>

// The part of the desktop a window may use: the visible area (without panels and
// docks) of the screen under a point.
namespace ScreenArea {

// The visible area of the screen that holds `point`, or of the primary screen when
// none does; none without any screen.
std::optional<QRect> visibleAreaAt(QPoint point);

// `frame` moved up or down so that it and `below` more pixels under it lie inside
// `area`; when they cannot both fit, the top edge stays inside.
QRect keptInside(QRect frame, int below, const QRect &area);

} // namespace ScreenArea
