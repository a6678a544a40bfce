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

} // namespace SymbolImage
