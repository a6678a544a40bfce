#pragma once

#include "KeyRepeatFilter.h"

#include <QAbstractNativeEventFilter>

#include <xcb/xcb.h>

#include <functional>

// Alt+Space for the whole desktop: a passive grab on the root window of Qt's X
// connection, seen by an event filter on the GUI thread. Key releases and the presses
// of auto-repeat while the key is held are swallowed.
class GlobalHotKey : public QAbstractNativeEventFilter
{
public:
    // `onPressed` runs on the GUI thread, inside the event dispatch, once per press.
    explicit GlobalHotKey(std::function<void()> onPressed);
    ~GlobalHotKey() override;

    // Grabs the key with every combination of CapsLock and NumLock. Returns 0 on
    // success, else the X error code (10, BadAccess: another client holds the
    // combination), or -1 without an X11 display. A failure keeps no partial grab.
    int registerKey();

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    QList<quint16> modifierVariants() const;
    void ungrab();
    bool isGrabbedKey(xcb_window_t window, xcb_keycode_t keycode) const;
    bool matches(xcb_window_t window, xcb_keycode_t keycode, quint16 state) const;

    std::function<void()> m_onPressed;
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = XCB_NONE;
    xcb_keycode_t m_keycode = 0;
    quint16 m_numLockMask = 0;
    bool m_grabbed = false;
    KeyRepeatFilter m_repeats;
};
