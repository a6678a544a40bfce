/*
 * Resolves the artifacts folder, creating it on each call, and saves a widget's grabbed picture
 * there as a PNG.
 */
#include "Artifacts.h"

#include <QDir>
#include <QPixmap>
#include <QWidget>

namespace Artifacts {

QString directory()
{
    const QString buildDir = qEnvironmentVariable("VANTEL_BUILD_DIR", QDir::currentPath());
    const QString path = QDir(buildDir).filePath(QStringLiteral("artifacts"));
    // mkpath also succeeds when the folder already exists.
    QDir().mkpath(path);
    return path;
}

QString saveScreenshot(QWidget &widget, const QString &name)
{
    const QString path = QDir(directory()).filePath(name + QStringLiteral(".png"));
    return widget.grab().save(path) ? path : QString();
}

} // namespace Artifacts
