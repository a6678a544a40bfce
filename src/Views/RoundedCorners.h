#pragma once

#include <QFlags>
#include <QPainterPath>
#include <QRectF>
#include <QRegion>
#include <QSize>

// Outlines with a chosen set of rounded corners, for windows that clip their content
// to them (a window mask keeps the corners clear even without a compositor).
namespace RoundedCorners {

enum Corner {
    TopLeft = 0x1,
    TopRight = 0x2,
    BottomLeft = 0x4,
    BottomRight = 0x8,
    Top = TopLeft | TopRight,
    Bottom = BottomLeft | BottomRight,
    All = Top | Bottom,
};
Q_DECLARE_FLAGS(Corners, Corner)

QPainterPath path(const QRectF &rect, qreal radius, Corners corners);
// The pixels of a window of `size` inside that outline.
QRegion region(const QSize &size, qreal radius, Corners corners);

} // namespace RoundedCorners

Q_DECLARE_OPERATORS_FOR_FLAGS(RoundedCorners::Corners)
