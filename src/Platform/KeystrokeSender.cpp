/*
 * Simulates keystrokes through XTest on its own XcbConnection and picks the copy chord that suits
 * the active window. copyShortcut checks the window's WM_CLASS names against two lists of terminal
 * emulators, then falls back to whether the process holds a pseudo-terminal.
 * waitForModifiersReleased polls the server's keymap until the watched keys are up; it lets a
 * caller wait out the user's own held keys, which would otherwise combine with the faked ones.
 * send presses the modifiers and the letter, releases them in reverse, then makes a round trip.
 */
#include "KeystrokeSender.h"

#include "PseudoTerminal.h"

#include <QDeadlineTimer>
#include <QSet>
#include <thread>

#include <X11/keysym.h>
#include <xcb/xtest.h>

#include <cstdlib>

namespace {

// WM_CLASS names (lower case) of terminal emulators that copy with Ctrl+Shift+C.
const QSet<QString> &shiftCopyTerminals()
{
    static const QSet<QString> names{
        QStringLiteral("gnome-terminal"),
        QStringLiteral("gnome-terminal-server"),
        QStringLiteral("konsole"),
        QStringLiteral("xfce4-terminal"),
        QStringLiteral("alacritty"),
        QStringLiteral("kitty"),
        QStringLiteral("terminator"),
        QStringLiteral("tilix"),
        QStringLiteral("st"),
        QStringLiteral("st-256color"),
        QStringLiteral("foot"),
        QStringLiteral("footclient"),
        QStringLiteral("wezterm"),
        QStringLiteral("org.wezfurlong.wezterm"),
        QStringLiteral("lxterminal"),
        QStringLiteral("mate-terminal"),
        QStringLiteral("qterminal"),
        QStringLiteral("terminology"),
        QStringLiteral("sakura"),
        QStringLiteral("guake"),
        QStringLiteral("tilda"),
        QStringLiteral("yakuake"),
        QStringLiteral("kgx"),
        QStringLiteral("org.gnome.console"),
        QStringLiteral("ptyxis"),
        QStringLiteral("org.gnome.ptyxis"),
        QStringLiteral("deepin-terminal"),
        QStringLiteral("cool-retro-term"),
        QStringLiteral("ghostty"),
        QStringLiteral("com.mitchellh.ghostty"),
        QStringLiteral("contour"),
    };
    return names;
}

// Terminal emulators where every copy chord would reach the program instead.
const QSet<QString> &uncopyableTerminals()
{
    static const QSet<QString> names{
        QStringLiteral("xterm"),         QStringLiteral("uxterm"), QStringLiteral("urxvt"), QStringLiteral("rxvt"),
        QStringLiteral("urxvt-unicode"), QStringLiteral("eterm"),  QStringLiteral("aterm"),
    };
    return names;
}

// Each class name is lowered before lookup, so "Konsole" matches "konsole"; an empty list, as
// given when there is no active window, matches nothing.
bool matchesAny(const QStringList &windowClass, const QSet<QString> &names)
{
    for (const QString &name : windowClass) {
        if (names.contains(name.toLower()))
            return true;
    }
    return false;
}

// Space is watched with the modifiers because it is the key of the default global hotkey
// (Alt+Space).
const xcb_keysym_t heldKeys[] = {
    XK_Alt_L,   XK_Alt_R,   XK_Meta_L,  XK_Meta_R,  XK_Control_L, XK_Control_R,
    XK_Shift_L, XK_Shift_R, XK_Super_L, XK_Super_R, XK_space,
};

// A round trip to the X server: cheap, and the capture goes on right after the release.
constexpr std::chrono::milliseconds pollInterval{2};

// Relies on Qt::Key_A to Key_Z and XK_a to XK_z each being contiguous: Qt::Key_C gives XK_a + 2,
// which is XK_c. Every other key gives XK_VoidSymbol.
xcb_keysym_t letterKeysym(Qt::Key key)
{
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return XK_a + (key - Qt::Key_A);
    return XK_VoidSymbol;
}

} // namespace

KeystrokeSender::KeystrokeSender() = default;

// The order of checks matters: a terminal on the shift-copy list gets Ctrl+Shift+C even though its
// process holds a pseudo-terminal, because the pseudo-terminal check comes last. Without an active
// window only that check decides.
std::optional<QKeyCombination> KeystrokeSender::copyShortcut(qint64 pid) const
{
    const auto window = m_connection.activeWindow();
    const QStringList windowClass = window ? m_connection.windowClass(*window) : QStringList();
    if (matchesAny(windowClass, uncopyableTerminals()))
        return std::nullopt;
    if (matchesAny(windowClass, shiftCopyTerminals()))
        return QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_C);
    if (PseudoTerminal::isHeldBy(pid))
        return std::nullopt;
    return QKeyCombination(Qt::ControlModifier, Qt::Key_C);
}

// Keycodes are looked up once before the loop; each pass then costs one keymap query and a 2 ms
// sleep. It returns true at once when nothing is down.
bool KeystrokeSender::waitForModifiersReleased(std::chrono::milliseconds timeout) const
{
    QList<xcb_keycode_t> watched;
    for (xcb_keysym_t keysym : heldKeys)
        watched += m_connection.keycodesFor(keysym);
    const QDeadlineTimer deadline(timeout);
    while (anyKeyDown(watched)) {
        if (deadline.hasExpired())
            return false;
        std::this_thread::sleep_for(pollInterval);
    }
    return true;
}

bool KeystrokeSender::anyKeyDown(const QList<xcb_keycode_t> &keycodes) const
{
    // A failed keymap query counts as no key down, so the wait ends instead of running to its
    // timeout.
    const auto pressed = m_connection.pressedKeys();
    if (!pressed)
        return false;
    for (xcb_keycode_t keycode : keycodes) {
        // The keymap holds one bit per keycode: keycode 37 is bit 5 (37 % 8) of byte 4 (37 / 8).
        if (quint8(pressed->at(keycode / 8)) & (1u << (keycode % 8)))
            return true;
    }
    return false;
}

// Does nothing without a valid connection. Modifiers go down in the order Control, Shift, Alt,
// Super, and come up in reverse, so the letter is pressed and released while all of them are held;
// Qt's Meta maps to Super_L.
void KeystrokeSender::send(QKeyCombination keys) const
{
    if (!isValid())
        return;
    const Qt::KeyboardModifiers modifiers = keys.keyboardModifiers();
    QList<xcb_keysym_t> held;
    if (modifiers & Qt::ControlModifier)
        held.append(XK_Control_L);
    if (modifiers & Qt::ShiftModifier)
        held.append(XK_Shift_L);
    if (modifiers & Qt::AltModifier)
        held.append(XK_Alt_L);
    if (modifiers & Qt::MetaModifier)
        held.append(XK_Super_L);

    for (xcb_keysym_t keysym : held)
        fakeKey(keysym, true);
    fakeKey(letterKeysym(keys.key()), true);
    fakeKey(letterKeysym(keys.key()), false);
    for (auto it = held.crbegin(); it != held.crend(); ++it)
        fakeKey(*it, false);
    // A round trip: the server has queued every key for the focused window on return.
    std::free(xcb_get_input_focus_reply(m_connection.get(), xcb_get_input_focus(m_connection.get()), nullptr));
}

// Uses the first keycode mapped to the keysym and skips a keysym that maps to none. Each event is
// stamped with the current server time.
void KeystrokeSender::fakeKey(xcb_keysym_t keysym, bool press) const
{
    const QList<xcb_keycode_t> keycodes = m_connection.keycodesFor(keysym);
    if (keycodes.isEmpty())
        return;
    xcb_test_fake_input(m_connection.get(), press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycodes.first(), XCB_CURRENT_TIME,
                        XCB_NONE, 0, 0, 0);
}
