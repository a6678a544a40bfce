#pragma once

#include "Models/AppLanguage.h"

#include <QString>

#include <optional>

// Alt+Space held by another program: what the user reads about it, in their language,
// with the way to free the key on the desktop they run. Desktops bind it themselves:
// GNOME, Cinnamon and MATE to the window menu (a settings key), Xfce's window manager
// to its window menu and KDE Plasma to its launcher (both in their keyboard settings),
// openbox (also under LXDE and LXQt) to its window menu (a binding in its rc.xml).
class HotKeyConflict
{
public:
    enum class Desktop { Gnome, Cinnamon, Mate, Xfce, Kde, Openbox, Lxde, Lxqt, Other };

    // The desktop named by XDG_CURRENT_DESKTOP, a colon-separated list such as
    // "ubuntu:GNOME": the first name known here.
    static Desktop desktopFrom(const QString &xdgCurrentDesktop);
    static Desktop currentDesktop();

    // The texts, in `language`, or in the table in effect when none is given.
    // One line, for the tray menu and as a title.
    static QString headline(std::optional<AppLanguage> language = std::nullopt);
    // Why the shortcut does nothing, and how to free it on `desktop`.
    static QString explanation(Desktop desktop, std::optional<AppLanguage> language = std::nullopt);
    // The command that frees the key on `desktop`; empty where it takes a settings dialog.
    static QString command(Desktop desktop);
};
