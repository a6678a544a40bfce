#include "GlobalHotKey.h"

#include "XcbConnection.h"

#include <QGuiApplication>

#include <X11/keysym.h>

#include <cstdlib>

namespace {

constexpr quint16 keyboardModifierBits = 0xff; // above are pointer buttons

} // namespace

GlobalHotKey::GlobalHotKey(std::function<void()> onPressed)
    : GlobalHotKey(XK_space, XCB_MOD_MASK_1, std::move(onPressed))
{
}

GlobalHotKey::GlobalHotKey(quint32 keysym, quint16 modifiers, std::function<void()> onPressed)
    : GlobalHotKey(keysym, QList<quint16>{modifiers}, [onPressed = std::move(onPressed)](quint16) {
        if (onPressed)
            onPressed();
    })
{
}

GlobalHotKey::GlobalHotKey(quint32 keysym, QList<quint16> modifierSets,
                           std::function<void(quint16 modifiers)> onPressed)
    : m_keysym(keysym)
    , m_modifierSets(std::move(modifierSets))
    , m_onPressed(std::move(onPressed))
{
    if (qGuiApp)
        qGuiApp->installNativeEventFilter(this);
}

GlobalHotKey::~GlobalHotKey()
{
    unregisterKey();
    if (qGuiApp)
        qGuiApp->removeNativeEventFilter(this);
}

int GlobalHotKey::registerKey()
{
    if (m_grabbed)
        return 0;
    const XcbConnection connection(XcbConnection::qtConnection());
    if (!connection.isValid())
        return -1;
    const QList<xcb_keycode_t> keycodes = connection.keycodesFor(m_keysym);
    if (keycodes.isEmpty())
        return -1;
    m_connection = connection.get();
    m_root = connection.root();
    m_keycode = keycodes.first();
    m_numLockMask = connection.modifierMaskFor(XK_Num_Lock);

    int status = 0;
    for (quint16 modifiers : modifierVariants()) {
        // Not owner events: a press while one of our own windows has the focus (the
        // popup's input bar) comes to the root window too, like any other. (Owner
        // events would not change that for the press that activates the grab.)
        const auto cookie = xcb_grab_key_checked(m_connection, 0, m_root, modifiers, m_keycode, XCB_GRAB_MODE_ASYNC,
                                                 XCB_GRAB_MODE_ASYNC);
        m_grabbed = true;
        if (xcb_generic_error_t *error = xcb_request_check(m_connection, cookie)) {
            status = error->error_code;
            std::free(error);
            break;
        }
    }
    if (status != 0)
        unregisterKey();
    return status;
}

QList<quint16> GlobalHotKey::modifierVariants() const
{
    const quint16 locks[] = {0, XCB_MOD_MASK_LOCK, m_numLockMask, quint16(XCB_MOD_MASK_LOCK | m_numLockMask)};
    QList<quint16> variants;
    for (quint16 modifiers : m_modifierSets) {
        for (quint16 lock : locks) {
            if (!variants.contains(modifiers | lock))
                variants.append(modifiers | lock);
        }
    }
    return variants;
}

void GlobalHotKey::unregisterKey()
{
    if (!m_grabbed)
        return;
    m_grabbed = false;
    for (quint16 modifiers : modifierVariants())
        xcb_ungrab_key(m_connection, m_keycode, m_root, modifiers);
    xcb_flush(m_connection);
    // The release of a key let go while ungrabbed never comes here: the next press,
    // however soon, is a new one.
    m_repeats = KeyRepeatFilter();
}

bool GlobalHotKey::isGrabbedKey(xcb_window_t window, xcb_keycode_t keycode) const
{
    return m_grabbed && window == m_root && keycode == m_keycode;
}

std::optional<quint16> GlobalHotKey::matchingModifiers(xcb_window_t window, xcb_keycode_t keycode, quint16 state) const
{
    const quint16 modifiers = state & keyboardModifierBits & ~(XCB_MOD_MASK_LOCK | m_numLockMask);
    if (!isGrabbedKey(window, keycode) || !m_modifierSets.contains(modifiers))
        return std::nullopt;
    return modifiers;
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
        // Modifiers may be let go first: the release of the key ends the press all the same.
        if (!isGrabbedKey(key->event, key->detail))
            return false;
        m_repeats.released(key->time);
        return true;
    }
    const std::optional<quint16> modifiers = matchingModifiers(key->event, key->detail, key->state);
    if (!modifiers)
        return false;
    if (m_repeats.isNewPress(key->time) && m_onPressed)
        m_onPressed(*modifiers);
    return true;
}
