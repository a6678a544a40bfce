#include "SymbolImage.h"

#include <QIcon>
#include <QPainter>
#include <QSvgRenderer>

namespace SymbolImage {

namespace {

// Keeps the picture's coverage, replaces its colours.
QPixmap tinted(QPixmap picture, const QColor &color, qreal devicePixelRatio)
{
    QPainter painter(&picture);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(picture.rect(), color);
    painter.end();
    picture.setDevicePixelRatio(devicePixelRatio);
    return picture;
}

} // namespace

QPixmap pixmap(const QString &name, int pixelSize, const QColor &color, qreal devicePixelRatio)
{
    QSvgRenderer renderer(QStringLiteral(":/icons/%1.svg").arg(name));
    const int side = qRound(pixelSize * devicePixelRatio);
    QPixmap picture(side, side);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, side, side));
    painter.end();
    return tinted(picture, color, devicePixelRatio);
}

QPixmap themedPixmap(const QString &themeName, const QString &name, int pixelSize, const QColor &color,
                     qreal devicePixelRatio)
{
    const QIcon icon = QIcon::fromTheme(themeName);
    if (icon.isNull())
        return pixmap(name, pixelSize, color, devicePixelRatio);
    const int side = qRound(pixelSize * devicePixelRatio);
    QPixmap picture(side, side);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    icon.paint(&painter, QRect(0, 0, side, side));
    painter.end();
    return tinted(picture, color, devicePixelRatio);
}

} // namespace SymbolImage
