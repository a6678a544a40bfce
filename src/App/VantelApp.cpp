#include "VantelApp.h"

#include "Platform/StringTables.h"

#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

int VantelApp::run(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantel"));
    QApplication::setOrganizationName(QStringLiteral("Vantel"));
    QApplication::setQuitOnLastWindowClosed(false);
    StringTables::install(QStringLiteral("en"));

    QMenu menu;
    menu.addAction(StringTables::localized("menu.quit"), &app, &QApplication::quit);
    QSystemTrayIcon tray(QIcon(QStringLiteral(":/icons/sparkle.svg")));
    tray.setContextMenu(&menu);
    tray.show();
    return app.exec();
}
