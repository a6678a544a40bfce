// Switches the interface language and so relaunches itself, logging each instance.
//
//   vantel-relaunch-probe <log file> [<program to relaunch instead of this one>]
//
// Every instance appends "<pid> <language it shows>" to the log. Only the first one
// switches the language; it appends "exited" once its event loop has ended.
#include "Platform/Workspace.h"
#include "Services/LanguageManager.h"

#include <QCoreApplication>
#include <QFile>

#include <memory>

namespace {

bool appendLine(const QString &path, const QString &line)
{
    QFile log(path);
    if (!log.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Text))
        return false;
    const bool first = log.size() == 0;
    log.write((line + QLatin1Char('\n')).toUtf8());
    return first;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 2)
        return 2;
    const QString logPath = arguments.at(1);

    auto workspace = arguments.size() > 2 ? std::make_unique<Workspace>(arguments.at(2), QStringList())
                                          : std::make_unique<Workspace>();
    LanguageManager manager(QLocale::system(), *workspace);
    const QString line = QStringLiteral("%1 %2").arg(app.applicationPid()).arg(manager.processLocalization());
    if (!appendLine(logPath, line))
        return 0;

    const AppLanguage other = manager.current() == AppLanguage::Korean ? AppLanguage::English : AppLanguage::Korean;
    manager.setLanguage(other);
    const int status = app.exec();
    appendLine(logPath, QStringLiteral("exited"));
    return status;
}
