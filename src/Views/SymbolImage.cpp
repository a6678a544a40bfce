/*
 * Renders a bundled SVG into a square pixmap sized in device pixels and tints it with one colour,
 * keeping its coverage.
 */
#include "SymbolImage.h"

#include <QPainter>
#include <QSvgRenderer>

namespace SymbolImage {

QPixmap pixmap(const QString &name, int pixelSize, const QColor &color, qreal devicePixelRatio)
{
    QSvgRenderer renderer(QStringLiteral(":/icons/%1.svg").arg(name));
    // Example: 16 at ratio 1.5 gives a 24-pixel side, reported as 16 logical pixels once the ratio
    // is set.
    const int side = qRound(pixelSize * devicePixelRatio);
    QPixmap picture(side, side);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, side, side));
    // Keep the shape's coverage, replace its colours.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(picture.rect(), color);
    painter.end();
    picture.setDevicePixelRatio(devicePixelRatio);
    return picture;
}

} // namespace SymbolImage
