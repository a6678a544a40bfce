#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>

// The headless desktop seen from outside, as a user's tools see it: X11 windows,
// key presses and pointer moves through XTest, screenshots, and the text that
// applications expose on the accessibility bus.
namespace Desktop {

// Runs xdotool; its standard output, trimmed. Empty on failure.
QString xdotool(const QStringList &arguments);
// Alt+Space down, held `holdMs` (80 ms: a person's press), then up, through XTest as a
// keyboard sends it.
void holdShortcut(int holdMs = 80);
// `keys` (xdotool names, e.g. {"shift", "Tab"}) pressed in order, held `holdMs`, then
// released in reverse order, through XTest as a keyboard sends them.
void holdKeys(const QStringList &keys, int holdMs = 80);
// Visible windows of the process `pid`.
QStringList visibleWindows(qint64 pid);
// A window's frame on the root window (xwininfo's absolute corner and size).
std::optional<QRect> windowGeometry(const QString &windowId);
// The window named by _NET_ACTIVE_WINDOW.
QString activeWindow();
// The raw pixels of `area` of the screen, to compare what it shows over time.
QByteArray grabPixels(const QRect &area);
// The text on the clipboard (CLIPBOARD selection), as xclip reads it.
QString clipboardText();
// Saves the whole screen to $VANTEL_BUILD_DIR/artifacts/<name>.png; the path, or empty.
QString screenshot(const QString &name);
// The names and texts of every accessible object of the application run by `pid`,
// one per line; empty when it is not on the accessibility bus.
QString accessibleText(qint64 pid);

// The screen frame of the first showing accessible object of the application run by
// `pid` named `name` (any name when empty) with the role `role` (e.g. "push button",
// "combo box"; any role when empty).
std::optional<QRect> accessibleFrame(qint64 pid, const QString &name, const QString &role = {});
// The frames of all such objects.
QList<QRect> accessibleFrames(qint64 pid, const QString &name, const QString &role = {});
// Clicks the middle of that object with the pointer, as a user would.
bool clickAccessible(qint64 pid, const QString &name, const QString &role = {});

// One object of an application's accessibility tree as a screen reader meets it.
struct AccessibleObject
{
    QString role;
    QString name;
    QString description;
    // What its Text interface holds; empty without one.
    QString text;
    bool showing = false;
    bool focusable = false;
    bool focused = false;
    bool enabled = false;
};
// The roles under which a screen reader announces a window: "frame", "window", "dialog".
QStringList windowRoles();
// Every object of the application run by `pid`, depth first.
QList<AccessibleObject> accessibleObjects(qint64 pid);
// The showing object of that application that has the keyboard focus, as "role: name"
// (windows aside); empty when none has it.
QString focusedObject(qint64 pid);

} // namespace Desktop
