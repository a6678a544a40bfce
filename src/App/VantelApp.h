#pragma once

#include <QObject>
#include <QSystemTrayIcon>

#include <memory>

class AppDelegate;
class QMenu;
class UpdateChecker;

// The program entry and its one permanent presence: a tray icon whose menu shows the
// usage count, an available update, the settings, the shortcut hint, sharing and quit.
// The menu is built anew each time it opens, so it always shows the latest state.
class VantelApp : public QObject
{
    Q_OBJECT

public:
    // The uses a user has per period; the menu counts the spent ones against it.
    static constexpr qint64 usageLimit = 30;
    // How often the app looks for a system tray while there is none.
    static constexpr int trayPollIntervalMs = 1000;
    // How long the notice that another program holds the shortcut stays up.
    static constexpr int conflictMessageMs = 30000;

    // Resolves the interface language, makes the tray icon, starts up and runs.
    static int run(int argc, char *argv[]);

    explicit VantelApp(AppDelegate &delegate, QObject *parent = nullptr);
    VantelApp(AppDelegate &delegate, UpdateChecker &updateChecker, QObject *parent = nullptr);
    ~VantelApp() override;

    QSystemTrayIcon &trayIcon() { return m_trayIcon; }
    QMenu &menu() const { return *m_menu; }
    void rebuildMenu();

    // "3 of 30 uses" for 27 remaining.
    static QString usageCounterText(qint64 remaining);

private:
    void trayActivated(QSystemTrayIcon::ActivationReason reason);
    void watchForTray();
    void announceHotKeyConflict();

    AppDelegate &m_delegate;
    UpdateChecker &m_updateChecker;
    std::unique_ptr<QMenu> m_menu;
    QSystemTrayIcon m_trayIcon;
    bool m_hotKeyConflictAnnounced = false;
};
