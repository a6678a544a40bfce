#include "Backdrop.h"

#include "Platform/BlurBehind.h"

#include <QWidget>

namespace Backdrop {

namespace {

// Asked once per showing window, not per painted frame: it takes round trips to the server.
bool blurred = false;

} // namespace

void refresh()
{
    blurred = BlurBehind::isAvailable();
}

bool isBlurred()
{
    return blurred;
}

QColor fill(const QColor &translucent)
{
    if (blurred)
        return translucent;
    QColor opaque = translucent;
    opaque.setAlpha(255);
    return opaque;
}

void apply(QWidget &window, const QRegion &shape)
{
    if (!blurred)
        return;
    window.winId(); // the native window that carries the request
    BlurBehind::request(window.windowHandle(), shape);
}

} // namespace Backdrop
