#include "GlobalHotKey.h"

#include "XcbConnection.h"

#include <QGuiApplication>

#include <X11/keysym.h>

#include <cstdlib>

namespace {

constexpr quint16 hotKeyModifiers = XCB_MOD_MASK_1; // Alt
constexpr quint16 keyboardModifierBits = 0xff;      // above are pointer buttons

xcb_connection_t *qtConnection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

} // namespace

GlobalHotKey::GlobalHotKey(std::function<void()> onPressed)
    : m_onPressed(std::move(onPressed))
{
    if (qGuiApp)
        qGuiApp->installNativeEventFilter(this);
}

GlobalHotKey::~GlobalHotKey()
{
    ungrab();
    if (qGuiApp)
        qGuiApp->removeNativeEventFilter(this);
}

int GlobalHotKey::registerKey()
{
    const XcbConnection connection(qtConnection());
    if (!connection.isValid())
        return -1;
    const QList<xcb_keycode_t> keycodes = connection.keycodesFor(XK_space);
    if (keycodes.isEmpty())
        return -1;
    m_connection = connection.get();
    m_root = connection.root();
    m_keycode = keycodes.first();
    m_numLockMask = connection.modifierMaskFor(XK_Num_Lock);

    int status = 0;
    for (quint16 modifiers : modifierVariants()) {
        const auto cookie = xcb_grab_key_checked(m_connection, 1, m_root, modifiers, m_keycode, XCB_GRAB_MODE_ASYNC,
                                                 XCB_GRAB_MODE_ASYNC);
        m_grabbed = true;
        if (xcb_generic_error_t *error = xcb_request_check(m_connection, cookie)) {
            status = error->error_code;
            std::free(error);
            break;
        }
    }
    if (status != 0)
        ungrab();
    return status;
}

QList<quint16> GlobalHotKey::modifierVariants() const
{
    const quint16 locks[] = {0, XCB_MOD_MASK_LOCK, m_numLockMask, quint16(XCB_MOD_MASK_LOCK | m_numLockMask)};
    QList<quint16> variants;
    for (quint16 lock : locks) {
        if (!variants.contains(hotKeyModifiers | lock))
            variants.append(hotKeyModifiers | lock);
    }
    return variants;
}

void GlobalHotKey::ungrab()
{
    if (!m_grabbed)
        return;
    m_grabbed = false;
    for (quint16 modifiers : modifierVariants())
        xcb_ungrab_key(m_connection, m_keycode, m_root, modifiers);
    xcb_flush(m_connection);
}

bool GlobalHotKey::isGrabbedKey(xcb_window_t window, xcb_keycode_t keycode) const
{
    return m_grabbed && window == m_root && keycode == m_keycode;
}

bool GlobalHotKey::matches(xcb_window_t window, xcb_keycode_t keycode, quint16 state) const
{
    const quint16 modifiers = state & keyboardModifierBits & ~(XCB_MOD_MASK_LOCK | m_numLockMask);
    return isGrabbedKey(window, keycode) && modifiers == hotKeyModifiers;
}

bool GlobalHotKey::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    const quint8 type = event->response_type & ~0x80;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    // Press and release events share one layout.
    const auto *key = reinterpret_cast<const xcb_key_press_event_t *>(event);
    if (type == XCB_KEY_RELEASE) {
        // Alt may be let go first: the release of Space ends the press all the same.
        if (!isGrabbedKey(key->event, key->detail))
            return false;
        m_repeats.released(key->time);
        return true;
    }
    if (!matches(key->event, key->detail, key->state))
        return false;
    if (m_repeats.isNewPress(key->time) && m_onPressed)
        m_onPressed();
    return true;
}
