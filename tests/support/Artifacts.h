#pragma once

#include <QString>

class QWidget;

// Pictures kept for people to look at: $VANTEL_BUILD_DIR/artifacts/<name>.png (the
// working directory when run outside CTest).
namespace Artifacts {

QString directory();
// Saves a picture of `widget` (alpha kept); returns the file's path, empty on failure.
QString saveScreenshot(QWidget &widget, const QString &name);

} // namespace Artifacts
