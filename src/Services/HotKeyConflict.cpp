/*
 * Names the desktop from XDG_CURRENT_DESKTOP and builds the localized texts explaining how to free
 * Alt+Space there. explanation picks one text per desktop. It fills in the gsettings command from
 * command() or the openbox configuration path, and puts the common body text first.
 */
#include "HotKeyConflict.h"

#include "Infrastructure/StringTables.h"

#include <QStringList>

namespace {

QString text(const char *key, const std::optional<AppLanguage> &language)
{
    // A given language uses its own table; otherwise the table installed in the process.
    return language ? language->localized(key) : StringTables::localized(key);
}

// The window manager's own configuration file, as each desktop names it.
QString openboxConfig(HotKeyConflict::Desktop desktop)
{
    switch (desktop) {
    case HotKeyConflict::Desktop::Lxde:
        return QStringLiteral("~/.config/openbox/lxde-rc.xml");
    case HotKeyConflict::Desktop::Lxqt:
        return QStringLiteral("~/.config/openbox/lxqt-rc.xml");
    // Openbox itself, and any other value, uses the plain rc.xml.
    default:
        return QStringLiteral("~/.config/openbox/rc.xml");
    }
}

} // namespace

HotKeyConflict::Desktop HotKeyConflict::desktopFrom(const QString &xdgCurrentDesktop)
{
    static const QList<std::pair<QString, Desktop>> names = {
        {QStringLiteral("gnome"), Desktop::Gnome},
        {QStringLiteral("unity"), Desktop::Gnome},
        {QStringLiteral("budgie"), Desktop::Gnome},
        {QStringLiteral("pantheon"), Desktop::Gnome},
        {QStringLiteral("x-cinnamon"), Desktop::Cinnamon},
        {QStringLiteral("cinnamon"), Desktop::Cinnamon},
        {QStringLiteral("mate"), Desktop::Mate},
        {QStringLiteral("xfce"), Desktop::Xfce},
        {QStringLiteral("kde"), Desktop::Kde},
        {QStringLiteral("lxde"), Desktop::Lxde},
        {QStringLiteral("lxqt"), Desktop::Lxqt},
        {QStringLiteral("openbox"), Desktop::Openbox},
    };
    // Parts are tried in their order, trimmed and case-insensitively. For "ubuntu:GNOME", "ubuntu"
    // matches nothing and "GNOME" gives Gnome; empty parts are skipped.
    for (const QString &name : xdgCurrentDesktop.split(u':', Qt::SkipEmptyParts)) {
        for (const auto &[known, desktop] : names) {
            if (name.trimmed().compare(known, Qt::CaseInsensitive) == 0)
                return desktop;
        }
    }
    // An unset variable or only unknown names end here.
    return Desktop::Other;
}

HotKeyConflict::Desktop HotKeyConflict::currentDesktop()
{
    return desktopFrom(qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
}

QString HotKeyConflict::headline(std::optional<AppLanguage> language)
{
    return text("hotkey.taken.headline", language);
}

QString HotKeyConflict::command(Desktop desktop)
{
    switch (desktop) {
    case Desktop::Gnome:
        return QStringLiteral("gsettings set org.gnome.desktop.wm.keybindings activate-window-menu \"[]\"");
    case Desktop::Cinnamon:
        return QStringLiteral("gsettings set org.cinnamon.desktop.keybindings.wm activate-window-menu \"[]\"");
    case Desktop::Mate:
        return QStringLiteral("gsettings set org.mate.Marco.window-keybindings activate-window-menu disabled");
    // Xfce, KDE, the openbox family and Other have no command.
    default:
        return {};
    }
}

QString HotKeyConflict::explanation(Desktop desktop, std::optional<AppLanguage> language)
{
    QString way;
    switch (desktop) {
    case Desktop::Gnome:
    case Desktop::Cinnamon:
    case Desktop::Mate:
        // The text's placeholder receives the desktop's gsettings command.
        way = text("hotkey.free.command", language).arg(command(desktop));
        break;
    case Desktop::Xfce:
        way = text("hotkey.free.xfce", language);
        break;
    case Desktop::Kde:
        way = text("hotkey.free.kde", language);
        break;
    case Desktop::Openbox:
    case Desktop::Lxde:
    case Desktop::Lxqt:
        way = text("hotkey.free.openbox", language).arg(openboxConfig(desktop));
        break;
    case Desktop::Other:
        way = text("hotkey.free.other", language);
        break;
    }
    // The common body, a newline, then the desktop-specific way.
    return text("hotkey.taken.body", language) + u'\n' + way;
}
