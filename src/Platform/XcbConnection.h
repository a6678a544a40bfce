#pragma once

#include "Infrastructure/CancellationToken.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <xcb/xcb.h>

#include <functional>
#include <optional>

// A connection to the X server with the few queries the desktop integration needs.
// Errors (a stale window id after a window manager exited: BadWindow) come back as
// empty results, never through a global error handler. xcb is thread-safe, but each
// worker opens its own connection so Qt's event reader never sees our traffic.
class XcbConnection
{
public:
    // Opens a private connection to $DISPLAY.
    XcbConnection();
    // Uses a connection owned by someone else (Qt's), without closing it.
    explicit XcbConnection(xcb_connection_t *borrowed);
    ~XcbConnection();
    XcbConnection(const XcbConnection &) = delete;
    XcbConnection &operator=(const XcbConnection &) = delete;

    // Qt's own connection to the display; null without X11.
    static xcb_connection_t *qtConnection();

    bool isValid() const { return m_connection != nullptr; }
    xcb_connection_t *get() const { return m_connection; }
    xcb_window_t root() const { return m_root; }

    // Interned once per connection, then answered from memory.
    xcb_atom_t atom(const char *name) const;
    // The names of `atoms`, in their order, in one round trip; empty for an unknown atom.
    QList<QByteArray> atomNames(const QList<xcb_atom_t> &atoms) const;
    std::optional<QByteArray> property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) const;

    // The window the user works in: _NET_ACTIVE_WINDOW, else the input focus (or its
    // nearest ancestor that carries WM_CLASS). None when nothing has the focus.
    std::optional<xcb_window_t> activeWindow() const;
    // The process that shows `window`: its _NET_WM_PID, else the process of the X client
    // that made it.
    std::optional<qint64> windowPid(xcb_window_t window) const;
    // The process of the X client that made `window`, as the X server knows it (X
    // Resource extension): also for windows that carry no _NET_WM_PID, such as the
    // hidden window that owns a selection. None for clients on other machines.
    std::optional<qint64> clientPid(xcb_window_t window) const;
    // The window that owns `selection` (PRIMARY, CLIPBOARD...); none when nobody does.
    std::optional<xcb_window_t> selectionOwner(xcb_atom_t selection) const;
    // Whether very large content, which the owner sends in pieces (INCR), is read.
    enum class Incremental { Refuse, Accept };
    // Asks the owner of `selection` for its content as `target` and waits for the answer
    // until `deadline` (or until `cancel` fires). None when it refuses, does not answer
    // in time, or answers incrementally and that is refused.
    std::optional<QByteArray> convertSelection(xcb_atom_t selection, xcb_atom_t target, const QDeadlineTimer &deadline,
                                               Incremental incremental = Incremental::Refuse,
                                               const CancellationToken *cancel = nullptr) const;
    // The text `selection` holds (UTF-8, else Latin-1), asked as convertSelection() does.
    std::optional<QString> selectionText(xcb_atom_t selection, const QDeadlineTimer &deadline,
                                         const CancellationToken *cancel = nullptr) const;
    // Leaves `selection` without owner, and returns once the server has done so.
    void clearSelection(xcb_atom_t selection) const;
    // WM_CLASS: instance name, then class name.
    QStringList windowClass(xcb_window_t window) const;
    // Where `window`'s top-left corner is on the root window now; none for a window
    // that no longer exists.
    std::optional<QPoint> rootPosition(xcb_window_t window) const;

    // Every keycode that produces `keysym` in any column of the keyboard map.
    QList<xcb_keycode_t> keycodesFor(xcb_keysym_t keysym) const;
    // The modifier bit (Mod1..Mod5, Lock...) that `keysym` sets; 0 when it sets none.
    quint16 modifierMaskFor(xcb_keysym_t keysym) const;
    // The keys currently held down (bit per keycode).
    std::optional<QByteArray> pressedKeys() const;

private:
    std::optional<xcb_window_t> inputFocusClient() const;
    using EventFilter = std::function<bool(const xcb_generic_event_t *event)>;
    // Waits for an event that `wanted` accepts, dropping the others.
    bool waitForEvent(const EventFilter &wanted, const QDeadlineTimer &deadline, const CancellationToken *cancel) const;
    std::optional<QByteArray> readIncrementally(xcb_window_t requestor, xcb_atom_t property,
                                                const QDeadlineTimer &deadline, const CancellationToken *cancel) const;
    bool windowExists(xcb_window_t window) const;

    xcb_connection_t *m_connection = nullptr;
    bool m_owned = false;
    xcb_window_t m_root = XCB_NONE;
    mutable QMutex m_atomsMutex;
    mutable QHash<QByteArray, xcb_atom_t> m_atoms;
};
