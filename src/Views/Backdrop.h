#pragma once

#include <QColor>
#include <QRegion>

class QWidget;

// The material behind the text of our floating windows (the popup, its input bar, the
// onboarding card): a translucent fill over a blur where the compositor blurs what
// lies behind a window, else the same fill made opaque, so that nothing behind
// competes with the text (a compositor without blur would show it sharply).
namespace Backdrop {

// Looks again whether the desktop blurs; a window calls it before it shows.
void refresh();
bool isBlurred();
// `translucent` where the backdrop is blurred, else the same colour fully opaque.
QColor fill(const QColor &translucent);
// Asks for the blur behind `shape` (in the window's own pixels) of the top-level
// `window`, where the desktop blurs.
void apply(QWidget &window, const QRegion &shape);

} // namespace Backdrop
