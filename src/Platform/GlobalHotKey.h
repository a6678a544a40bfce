#pragma once

#include "KeyRepeatFilter.h"

#include <QAbstractNativeEventFilter>
#include <QList>

#include <xcb/xcb.h>

#include <functional>
#include <optional>

// A key combination for the whole desktop (Alt+Space unless told otherwise): a
// passive grab on the root window of Qt's X connection, seen by an event filter on
// the GUI thread. While grabbed, key releases and the presses of auto-repeat while
// the key is held are swallowed. The X server drops the grab with the connection, so
// a process that dies never leaves the key taken.
class GlobalHotKey : public QAbstractNativeEventFilter
{
public:
    // `onPressed` runs on the GUI thread, inside the event dispatch, once per press.
    explicit GlobalHotKey(std::function<void()> onPressed);
    // `keysym` with exactly the X modifier bits `modifiers` (CapsLock and NumLock aside).
    GlobalHotKey(quint32 keysym, quint16 modifiers, std::function<void()> onPressed);
    // `keysym` with any of the modifier sets `modifierSets`; `onPressed` learns which.
    // The combinations share one key, so they share one press: a release ends it
    // whichever modifiers were let go first.
    GlobalHotKey(quint32 keysym, QList<quint16> modifierSets, std::function<void(quint16 modifiers)> onPressed);
    ~GlobalHotKey() override;

    // Grabs the key with every combination of CapsLock and NumLock. Returns 0 on
    // success (also when already grabbed), else the X error code (10, BadAccess:
    // another client holds the combination), or -1 without an X11 display. A failure
    // keeps no partial grab, so it can simply be tried again.
    int registerKey();
    // Gives the key back to the desktop; a press in progress ends normally.
    void unregisterKey();
    bool isRegistered() const { return m_grabbed; }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    QList<quint16> modifierVariants() const;
    bool isGrabbedKey(xcb_window_t window, xcb_keycode_t keycode) const;
    // The modifier set of a press of the grabbed key, if it is one of ours.
    std::optional<quint16> matchingModifiers(xcb_window_t window, xcb_keycode_t keycode, quint16 state) const;

    const quint32 m_keysym;
    const QList<quint16> m_modifierSets;
    std::function<void(quint16 modifiers)> m_onPressed;
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = XCB_NONE;
    xcb_keycode_t m_keycode = 0;
    quint16 m_numLockMask = 0;
    bool m_grabbed = false;
    KeyRepeatFilter m_repeats;
};
