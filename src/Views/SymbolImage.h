#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

// Single-colour pictograms from the bundled icons (":/icons/<name>.svg"), drawn at
// any size and tinted with one colour.
namespace SymbolImage {

// `pixelSize` is the square's side in logical pixels; `devicePixelRatio` keeps the
// picture sharp on scaled screens.
QPixmap pixmap(const QString &name, int pixelSize, const QColor &color, qreal devicePixelRatio = 1.0);

// The desktop icon theme's `themeName` (a freedesktop name, best a "-symbolic" one),
// tinted the same way; the bundled `name` when the theme has no such icon.
QPixmap themedPixmap(const QString &themeName, const QString &name, int pixelSize, const QColor &color,
                     qreal devicePixelRatio = 1.0);

} // namespace SymbolImage
