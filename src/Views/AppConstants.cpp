/*
 * Colours shared by the views, each a function-local static built on first call, and fonts derived
 * from the application's default font.
 */
#include "AppConstants.h"

namespace AppConstants {

const QColor &accentColor()
{
    static const QColor color = QColor::fromRgb(126, 200, 227);
    return color;
}

const QColor &primaryTextColor()
{
    static const QColor color(255, 255, 255, 235);
    return color;
}

const QColor &secondaryTextColor()
{
    static const QColor color(235, 235, 245, 153);
    return color;
}

const QColor &separatorColor()
{
    static const QColor color(255, 255, 255, 38);
    return color;
}

const QColor &panelColor()
{
    static const QColor color(30, 31, 36, 240);
    return color;
}

QFont systemFont(int pixelSize, QFont::Weight weight)
{
    QFont font;
    // Sized in pixels, not points, as callers give device-independent pixel sizes.
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

} // namespace AppConstants
