#pragma once

#include <QProcess>
#include <QRect>

#include <optional>

// A system tray for the headless desktop (trayer along the top edge), and the app's
// tray menu as a user reaches it: a click on the icon. Menus are not on the
// accessibility bus, so their size tells how many items they hold.
class TrayHost
{
public:
    TrayHost();
    ~TrayHost();
    bool isRunning() const { return m_process.state() == QProcess::Running; }

    // The open tray menu of the app: a pop-up window of ours below the tray.
    static std::optional<QRect> menuFrame();
    // Clicks the tray icon of the process `pid` and waits for its menu.
    static std::optional<QRect> openMenu(qint64 pid);
    // Whether the menu went away.
    static bool closeMenu();

private:
    QProcess m_process;
};
