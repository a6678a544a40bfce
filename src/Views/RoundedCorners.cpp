/*
 * Traces a rectangle's outline with only the chosen corners rounded, as a painter path, and turns
 * that outline into a region of whole pixels for a window mask.
 */
#include "RoundedCorners.h"

#include <QPolygon>

namespace RoundedCorners {

QPainterPath path(const QRectF &rect, qreal radius, Corners corners)
{
    // Capping the radius at half the shorter side keeps opposite arcs from overlapping: a 400×20
    // rectangle with radius 12 gets r = 10.
    const qreal r = qMin(radius, qMin(rect.width(), rect.height()) / 2);
    const qreal d = 2 * r;
    QPainterPath outline;
    if (corners & TopLeft) {
        outline.moveTo(rect.left(), rect.top() + r);
        outline.arcTo(rect.left(), rect.top(), d, d, 180, -90);
    } else {
        outline.moveTo(rect.topLeft());
    }
    // arcTo first draws a straight line from the current point to the arc's start, so the edges
    // between corners come for free.
    if (corners & TopRight)
        outline.arcTo(rect.right() - d, rect.top(), d, d, 90, -90);
    else
        outline.lineTo(rect.topRight());
    if (corners & BottomRight)
        outline.arcTo(rect.right() - d, rect.bottom() - d, d, d, 0, -90);
    else
        outline.lineTo(rect.bottomRight());
    if (corners & BottomLeft)
        outline.arcTo(rect.left(), rect.bottom() - d, d, d, 270, -90);
    else
        outline.lineTo(rect.bottomLeft());
    outline.closeSubpath();
    return outline;
}

QRegion region(const QSize &size, qreal radius, Corners corners)
{
    const QPainterPath outline = path(QRectF(QPointF(0, 0), size), radius, corners);
    // The arcs are flattened into straight segments with corners rounded to whole pixels.
    return QRegion(outline.toFillPolygon().toPolygon(), Qt::WindingFill);
}

} // namespace RoundedCorners
