#include "VantelApp.h"

#include "App/AppDelegate.h"
#include "App/ApplicationShutdown.h"
#include "AppState.h"
#include "Infrastructure/Logging.h"
#include "Infrastructure/Shutdown.h"
#include "Infrastructure/StringTables.h"
#include "Platform/AtspiThread.h"
#include "Services/HotKeyConflict.h"
#include "Services/HotKeyManager.h"
#include "Services/LanguageManager.h"
#include "Services/ShareManager.h"
#include "Services/UpdateChecker.h"
#include "Views/ShareMenu.h"

#include <QApplication>
#include <QCursor>
#include <QIcon>
#include <QMenu>
#include <QThreadPool>
#include <QTimer>

namespace {

QAction *addTextItem(QMenu &menu, const QString &text, const char *name)
{
    QAction *item = menu.addAction(text);
    item->setObjectName(QLatin1String(name));
    item->setEnabled(false);
    return item;
}

} // namespace

int VantelApp::run(int argc, char *argv[])
{
    AtspiThread::reserveGlibMainContext();
    QApplication app(argc, argv);
    AtspiThread::start();
    QApplication::setApplicationName(QStringLiteral("Vantel"));
    QApplication::setOrganizationName(QStringLiteral("Vantel"));
    QApplication::setQuitOnLastWindowClosed(false);
    new ApplicationShutdown(app, Shutdown::token(), *QThreadPool::globalInstance());
    // Before anything shows text: installs the string table of the stored language.
    LanguageManager::shared();

    AppDelegate delegate;
    VantelApp tray(delegate);
    delegate.applicationDidFinishLaunching();
    return app.exec();
}

VantelApp::VantelApp(AppDelegate &delegate, QObject *parent)
    : VantelApp(delegate, UpdateChecker::shared(), parent)
{
}

VantelApp::VantelApp(AppDelegate &delegate, UpdateChecker &updateChecker, QObject *parent)
    : QObject(parent)
    , m_delegate(delegate)
    , m_updateChecker(updateChecker)
    , m_menu(std::make_unique<QMenu>())
    , m_trayIcon(QIcon(QStringLiteral(":/icons/sparkle.svg")))
{
    ShareManager::shared().setSurface(std::make_unique<ShareMenu>());
    m_menu->setObjectName(QStringLiteral("trayMenu"));
    // Without a usage count the menu begins with its separator.
    m_menu->setSeparatorsCollapsible(false);
    // Opening the menu is a moment to look whether the shortcut has become free.
    connect(m_menu.get(), &QMenu::aboutToShow, &HotKeyManager::shared(), &HotKeyManager::retry);
    connect(m_menu.get(), &QMenu::aboutToShow, this, &VantelApp::rebuildMenu);
    connect(&m_delegate.appState(), &AppState::remainingUsageChanged, this, &VantelApp::rebuildMenu);
    connect(&m_updateChecker, &UpdateChecker::updateAvailableChanged, this, &VantelApp::rebuildMenu);
    connect(&HotKeyManager::shared(), &HotKeyManager::registrationChanged, this, [this] {
        rebuildMenu();
        announceHotKeyConflict();
    });
    rebuildMenu();

    m_trayIcon.setToolTip(QStringLiteral("Vantel"));
    m_trayIcon.setContextMenu(m_menu.get());
    connect(&m_trayIcon, &QSystemTrayIcon::activated, this, &VantelApp::trayActivated);
    m_trayIcon.show();
    watchForTray();
}

// The icon, and with it the settings and quit, lives in the desktop's system tray.
// Without one nothing of the app shows, so say why, and show the icon as soon as a
// tray starts.
void VantelApp::watchForTray()
{
    if (QSystemTrayIcon::isSystemTrayAvailable())
        return;
    qCWarning(appLog,
              "No system tray is available: the Vantel icon with its menu (settings, quit) "
              "will show once a system tray or StatusNotifier host runs on this desktop.");
    auto *poll = new QTimer(this);
    poll->setInterval(trayPollIntervalMs);
    connect(poll, &QTimer::timeout, this, [this, poll] {
        if (!QSystemTrayIcon::isSystemTrayAvailable())
            return;
        poll->stop();
        poll->deleteLater();
        // Shown again, the icon docks into the tray that has appeared.
        m_trayIcon.hide();
        m_trayIcon.show();
        qCInfo(appLog, "A system tray is now available: showing the Vantel icon.");
        announceHotKeyConflict();
    });
    poll->start();
}

// Once per run, in the tray, as soon as there is one: the shortcut does nothing until
// the user frees it, and nothing else would tell them.
void VantelApp::announceHotKeyConflict()
{
    if (m_hotKeyConflictAnnounced || !HotKeyManager::shared().isHeldByAnotherProgram()
        || !QSystemTrayIcon::isSystemTrayAvailable())
        return;
    m_hotKeyConflictAnnounced = true;
    m_trayIcon.showMessage(HotKeyConflict::headline(), HotKeyConflict::explanation(HotKeyConflict::currentDesktop()),
                           QSystemTrayIcon::Warning, conflictMessageMs);
}

VantelApp::~VantelApp() = default;

QString VantelApp::usageCounterText(qint64 remaining)
{
    return StringTables::localized("app.usageCounter").arg(usageLimit - remaining).arg(usageLimit);
}

void VantelApp::rebuildMenu()
{
    QMenu &menu = *m_menu;
    menu.clear();

    if (const std::optional<qint64> remaining = m_delegate.appState().remainingUsage())
        addTextItem(menu, usageCounterText(*remaining), "usageCounter");
    if (m_updateChecker.updateAvailable() && m_updateChecker.latestVersion()) {
        QAction *update =
            menu.addAction(StringTables::localized("app.updateAvailable").arg(*m_updateChecker.latestVersion()));
        update->setObjectName(QStringLiteral("updateItem"));
        connect(update, &QAction::triggered, this, [this] { m_updateChecker.openReleasePage(); });
    }
    menu.addSeparator();

    QAction *settings = menu.addAction(StringTables::localized("menu.settings"));
    settings->setObjectName(QStringLiteral("settings"));
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    connect(settings, &QAction::triggered, &m_delegate, &AppDelegate::openSettings);
    menu.addSeparator();

    addTextItem(menu,
                HotKeyManager::shared().isHeldByAnotherProgram() ? HotKeyConflict::headline()
                                                                 : StringTables::localized("menu.hotkeyHint"),
                "hotkeyHint");
    QAction *share = menu.addAction(StringTables::localized("app.share.button"));
    share->setObjectName(QStringLiteral("share"));
    connect(share, &QAction::triggered, this,
            [] { ShareManager::shared().share(StringTables::localized("app.share.text")); });
    menu.addSeparator();

    QAction *quit = menu.addAction(StringTables::localized("menu.quit"));
    quit->setObjectName(QStringLiteral("quit"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

void VantelApp::trayActivated(QSystemTrayIcon::ActivationReason reason)
{
    // A left click opens the same menu as a right click, like a menu-bar item.
    if (reason == QSystemTrayIcon::Trigger)
        m_menu->popup(QCursor::pos());
}
