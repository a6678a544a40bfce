#pragma once

#include "XcbConnection.h"

#include <QKeyCombination>

#include <chrono>
#include <optional>

// Simulated key presses through XTest. They reach the window with the input focus,
// as if typed, so the user's own held keys combine with them.
class KeystrokeSender
{
public:
    KeystrokeSender();

    bool isValid() const { return m_connection.isValid(); }

    // The keys that copy the selection in the active window, shown by process `pid`:
    // Ctrl+C, or Ctrl+Shift+C in the terminal emulators known to copy with it, where
    // Ctrl+C interrupts the running program. None in any other terminal: in those
    // known to have no such binding (xterm, rxvt) and in any process that holds a
    // pseudo-terminal open, a copy chord may interrupt as well.
    std::optional<QKeyCombination> copyShortcut(qint64 pid) const;

    // Waits until Alt, Ctrl, Shift, Super and Space are all up, at most `timeout`.
    // Returns false when some are still held.
    bool waitForModifiersReleased(std::chrono::milliseconds timeout) const;

    // Presses and releases `keys` (modifiers Ctrl/Shift/Alt/Meta, a letter key).
    void send(QKeyCombination keys) const;

private:
    bool anyKeyDown(const QList<xcb_keycode_t> &keycodes) const;
    void fakeKey(xcb_keysym_t keysym, bool press) const;

    XcbConnection m_connection;
};
