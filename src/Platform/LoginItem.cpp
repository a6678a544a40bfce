/*
 * Manages the XDG autostart entry that starts this executable at login. registerAtLogin writes a
 * desktop entry whose Exec= is the running program's path, escaped by execValue; unregisterAtLogin
 * deletes the entry; isEnabled reads it back and honours Hidden=true. A change that fails throws
 * LoginItem::Error, whose text is the action, the path and the reason joined by fail.
 */
#include "LoginItem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextStream>

namespace {

[[noreturn]] void fail(const QString &what, const QString &path, const QString &reason)
{
    throw LoginItem::Error(QStringLiteral("%1 %2: %3").arg(what, path, reason).toStdString());
}

QString entryText()
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Vantel\n"
                          "Comment=Explains the text you select\n"
                          "Exec=%1\n"
                          "Icon=vantel\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(LoginItem::execValue(QCoreApplication::applicationFilePath()));
}

// Reads Hidden= of the [Desktop Entry] group; other groups may reuse the key.
bool isHidden(QFile &file)
{
    // Scans line by line: each group header sets whether the lines that follow are in [Desktop
    // Entry], and the first Hidden key there decides. Any value but "true", or no such key, means
    // not hidden.
    QTextStream in(&file);
    bool inMainGroup = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith(u'[')) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        // equals > 0 skips lines without '=' and lines that start with it.
        const qsizetype equals = line.indexOf(u'=');
        if (inMainGroup && equals > 0 && line.left(equals).trimmed() == QLatin1String("Hidden"))
            return line.mid(equals + 1).trimmed() == QLatin1String("true");
    }
    return false;
}

} // namespace

QString LoginItem::entryPath()
{
    const QString configHome = QStandardPaths::writableLocation(QStandardPaths::ConfigLocation);
    return QDir(configHome).filePath(QStringLiteral("autostart/vantel.desktop"));
}

bool LoginItem::isEnabled()
{
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    return !isHidden(file);
}

void LoginItem::registerAtLogin()
{
    const QString path = entryPath();
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        fail(QStringLiteral("Cannot create"), folder, QStringLiteral("not a writable folder"));

    // QSaveFile writes to a temporary file and replaces the entry only on commit, so a failed
    // write leaves the old entry as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        fail(QStringLiteral("Cannot write"), path, file.errorString());
    file.write(entryText().toUtf8());
    if (!file.commit())
        fail(QStringLiteral("Cannot write"), path, file.errorString());
}

void LoginItem::unregisterAtLogin()
{
    QFile file(entryPath());
    // A missing entry counts as success, so unregistering twice does not throw.
    if (!file.exists())
        return;
    if (!file.remove())
        fail(QStringLiteral("Cannot remove"), file.fileName(), file.errorString());
}

QString LoginItem::execValue(const QString &program)
{
    // Inside double quotes the Exec rules reserve ", `, $ and \ (each escaped with
    // a backslash); the desktop-entry string rules then double every backslash, and
    // % introduces a field code.
    QString quoted;
    // Worked example: a"b becomes a\"b in this loop, then a\\"b once backslashes are doubled, and
    // "a\\"b" when quoted; 50% becomes 50%%.
    for (QChar c : program) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    quoted.replace(u'%', QStringLiteral("%%"));
    return u'"' + quoted + u'"';
}
