/*
 * Wraps one xcb connection, either opened here and owned or borrowed from Qt, with blocking
 * queries that each send a request and wait for its reply, turning failed replies into empty
 * results. Selection reads differ: they create a throwaway requestor window, ask the owner to
 * write into a property on it, and then wait on the event stream under a deadline and an optional
 * cancellation token. Large answers are followed piece by piece through property-change events on
 * that same window. Atoms are cached per connection under a mutex, so a repeated name costs no
 * round trip once interned.
 */
#include "XcbConnection.h"

#include <QGuiApplication>

#include <xcb/res.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <poll.h>

namespace {

// xcb hands replies out as malloc'd blocks that must be released with free(); holding them in this
// pointer frees them on every return path.
template<typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template<typename T>
Reply<T> reply(T *raw)
{
    return Reply<T>(raw, &std::free);
}

// Bounds the parent steps inputFocusClient() takes, so a deep window hierarchy cannot stall the
// lookup.
constexpr int maxAncestorSteps = 16;
// Longest selection content read at once, in 32-bit units of the property request.
constexpr quint32 maxSelectionWords = 4 * 1024 * 1024 / 4;
// Longest content read in pieces.
constexpr qsizetype maxIncrementalBytes = 64 * 1024 * 1024;
// How often a wait looks at its cancellation token.
constexpr qint64 cancelPollMs = 10;

// Clears the top bit, which the server sets on events delivered through SendEvent. A selection
// owner answers that way, so without the mask its SelectionNotify would not match.
int responseType(const xcb_generic_event_t *event)
{
    return event->response_type & ~0x80;
}

// The property's value, deleted from the window as it is read (the owner of a
// selection sends the next piece of an incremental transfer then).
struct PropertyValue
{
    // The property's actual type; None when the property did not exist.
    xcb_atom_t type = XCB_ATOM_NONE;
    QByteArray bytes;
    // False when the value was longer than one read and only its start was taken.
    bool complete = false;
};

std::optional<PropertyValue> takeProperty(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property)
{
    // Reads at most maxSelectionWords units, 1,048,576 words or 4 MiB, from offset 0; a longer
    // value leaves bytes_after nonzero.
    const auto cookie =
        xcb_get_property(connection, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, maxSelectionWords);
    auto answer = reply(xcb_get_property_reply(connection, cookie, nullptr));
    if (!answer)
        return std::nullopt;
    return PropertyValue{answer->type,
                         QByteArray(static_cast<const char *>(xcb_get_property_value(answer.get())),
                                    xcb_get_property_value_length(answer.get())),
                         answer->bytes_after == 0};
}

} // namespace

// On failure m_connection stays null, so isValid() reports false. The failed connection object is
// still disconnected to free it.
XcbConnection::XcbConnection()
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return;
    }
    m_connection = connection;
    m_owned = true;
    // The root of the setup's first screen becomes m_root.
    m_root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

// Never sets m_owned, so the destructor leaves the borrowed connection open. A null or broken
// connection leaves the object invalid.
XcbConnection::XcbConnection(xcb_connection_t *borrowed)
{
    if (!borrowed || xcb_connection_has_error(borrowed))
        return;
    m_connection = borrowed;
    m_root = xcb_setup_roots_iterator(xcb_get_setup(borrowed)).data->root;
}

// Null when there is no QGuiApplication or the platform offers no QX11Application interface.
xcb_connection_t *XcbConnection::qtConnection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

XcbConnection::~XcbConnection()
{
    if (m_owned)
        xcb_disconnect(m_connection);
}

// The lock is released during the round trip so other threads are not held up. Two threads asking
// for the same new name may both intern it and get the same atom. A failed or None answer is not
// cached, so the name is asked again next time.
xcb_atom_t XcbConnection::atom(const char *name) const
{
    const QByteArray key(name);
    {
        QMutexLocker lock(&m_atomsMutex);
        if (const auto known = m_atoms.constFind(key); known != m_atoms.constEnd())
            return *known;
    }
    // only_if_exists = 0 makes the server create the atom when it does not know the name yet.
    const auto cookie = xcb_intern_atom(m_connection, 0, key.size(), name);
    auto answer = reply(xcb_intern_atom_reply(m_connection, cookie, nullptr));
    if (!answer || answer->atom == XCB_ATOM_NONE)
        return XCB_ATOM_NONE;
    QMutexLocker lock(&m_atomsMutex);
    m_atoms.insert(key, answer->atom);
    return answer->atom;
}

QList<QByteArray> XcbConnection::atomNames(const QList<xcb_atom_t> &atoms) const
{
    // All requests go out before the first reply is awaited. Each error reply is handed back here
    // and freed rather than left on the event queue.
    QList<xcb_get_atom_name_cookie_t> cookies;
    for (const xcb_atom_t atom : atoms)
        cookies.append(xcb_get_atom_name(m_connection, atom));
    QList<QByteArray> names;
    for (const auto &cookie : cookies) {
        xcb_generic_error_t *error = nullptr;
        auto answer = reply(xcb_get_atom_name_reply(m_connection, cookie, &error));
        std::free(error);
        names.append(answer
                         ? QByteArray(xcb_get_atom_name_name(answer.get()), xcb_get_atom_name_name_length(answer.get()))
                         : QByteArray());
    }
    return names;
}

std::optional<QByteArray> XcbConnection::property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) const
{
    if (window == XCB_NONE || property == XCB_ATOM_NONE)
        return std::nullopt;
    // Reads at most 4096 32-bit units (16 KiB) from offset 0 without deleting the property. None
    // when the window or atom is null, the request fails, or the property is absent (type None).
    const auto cookie = xcb_get_property(m_connection, 0, window, property, type, 0, 4096);
    xcb_generic_error_t *error = nullptr;
    auto answer = reply(xcb_get_property_reply(m_connection, cookie, &error));
    std::free(error);
    if (!answer || answer->type == XCB_ATOM_NONE)
        return std::nullopt;
    const int length = xcb_get_property_value_length(answer.get());
    return QByteArray(static_cast<const char *>(xcb_get_property_value(answer.get())), length);
}

std::optional<xcb_window_t> XcbConnection::activeWindow() const
{
    const auto value = property(m_root, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
    // A window id takes 4 bytes. The server delivers 32-bit property data in the client's byte
    // order, so memcpy reads it directly.
    if (value && value->size() >= int(sizeof(xcb_window_t))) {
        xcb_window_t window;
        std::memcpy(&window, value->constData(), sizeof window);
        // A window manager that exited may leave a stale id behind.
        if (window != XCB_NONE && windowExists(window))
            return window;
    }
    return inputFocusClient();
}

// Climbs from the focus window toward the root until a window carries WM_CLASS, since the focus
// may sit in a child of the client's top-level window. Example: with focus on W3, whose parent W2
// has WM_CLASS, W2 comes back after one step. Ends with none at None, PointerRoot, the root, a
// failed tree query, or after 16 steps.
std::optional<xcb_window_t> XcbConnection::inputFocusClient() const
{
    auto focus = reply(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    if (!focus)
        return std::nullopt;
    xcb_window_t window = focus->focus;
    for (int step = 0; step < maxAncestorSteps; ++step) {
        if (window == XCB_NONE || window == XCB_INPUT_FOCUS_POINTER_ROOT || window == m_root)
            return std::nullopt;
        if (!windowClass(window).isEmpty())
            return window;
        auto tree = reply(xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr));
        if (!tree)
            return std::nullopt;
        window = tree->parent;
    }
    return std::nullopt;
}

bool XcbConnection::windowExists(xcb_window_t window) const
{
    // Any error, such as BadWindow for a destroyed id, leaves the reply null.
    const auto cookie = xcb_get_window_attributes(m_connection, window);
    xcb_generic_error_t *error = nullptr;
    auto attributes = reply(xcb_get_window_attributes_reply(m_connection, cookie, &error));
    std::free(error);
    return attributes != nullptr;
}

std::optional<qint64> XcbConnection::windowPid(xcb_window_t window) const
{
    const auto value = property(window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
    // A value shorter than 4 bytes, or a pid of zero, falls back to the server's record of the
    // creating client.
    if (!value || value->size() < 4)
        return clientPid(window);
    quint32 pid;
    std::memcpy(&pid, value->constData(), sizeof pid);
    if (pid == 0)
        return clientPid(window);
    return qint64(pid);
}

std::optional<qint64> XcbConnection::clientPid(xcb_window_t window) const
{
    if (window == XCB_NONE)
        return std::nullopt;
    // Names `window` as the client to look up, and asks for the local-pid kind of id only.
    xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    const auto cookie = xcb_res_query_client_ids(m_connection, 1, &spec);
    xcb_generic_error_t *error = nullptr;
    auto answer = reply(xcb_res_query_client_ids_reply(m_connection, cookie, &error));
    std::free(error);
    if (!answer)
        return std::nullopt;
    // Each returned value must carry the pid kind and at least one 32-bit word; the first nonzero
    // pid wins.
    for (auto it = xcb_res_query_client_ids_ids_iterator(answer.get()); it.rem; xcb_res_client_id_value_next(&it)) {
        if (!(it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID)
            || xcb_res_client_id_value_value_length(it.data) < 1)
            continue;
        const quint32 pid = *xcb_res_client_id_value_value(it.data);
        if (pid != 0)
            return qint64(pid);
    }
    return std::nullopt;
}

std::optional<xcb_window_t> XcbConnection::selectionOwner(xcb_atom_t selection) const
{
    if (selection == XCB_ATOM_NONE)
        return std::nullopt;
    auto answer =
        reply(xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, selection), nullptr));
    if (!answer || answer->owner == XCB_NONE)
        return std::nullopt;
    return answer->owner;
}

QStringList XcbConnection::windowClass(xcb_window_t window) const
{
    // WM_CLASS holds NUL-terminated strings back to back. Splitting on NUL leaves an empty
    // trailing part, which is dropped. Example: "xterm\0XTerm\0" gives ("xterm", "XTerm").
    const auto value = property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
    if (!value)
        return {};
    QStringList names;
    for (const QByteArray &part : value->split('\0')) {
        if (!part.isEmpty())
            names.append(QString::fromLatin1(part));
    }
    return names;
}

std::optional<QPoint> XcbConnection::rootPosition(xcb_window_t window) const
{
    // Translating the window's origin (0,0) into root coordinates gives its on-screen corner,
    // however many frames enclose it.
    auto answer = reply(
        xcb_translate_coordinates_reply(m_connection, xcb_translate_coordinates(m_connection, window, m_root, 0, 0),
                                        nullptr));
    if (!answer)
        return std::nullopt;
    return QPoint(answer->dst_x, answer->dst_y);
}

QList<xcb_keycode_t> XcbConnection::keycodesFor(xcb_keysym_t keysym) const
{
    // Fetches the whole map, min_keycode through max_keycode, in one request. Keysyms are laid out
    // keycode by keycode, with keysyms_per_keycode columns each. Example: min 8 and max 255 give
    // count 248, and column c of keycode 8 + k sits at symbols[k * perKey + c].
    const xcb_setup_t *setup = xcb_get_setup(m_connection);
    const int first = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    auto mapping = reply(
        xcb_get_keyboard_mapping_reply(m_connection, xcb_get_keyboard_mapping(m_connection, first, count), nullptr));
    if (!mapping)
        return {};
    const xcb_keysym_t *symbols = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const int perKey = mapping->keysyms_per_keycode;
    QList<xcb_keycode_t> keycodes;
    for (int key = 0; key < count; ++key) {
        for (int column = 0; column < perKey; ++column) {
            if (symbols[key * perKey + column] == keysym) {
                keycodes.append(xcb_keycode_t(first + key));
                // Records each keycode once, even when several of its columns hold the keysym.
                break;
            }
        }
    }
    return keycodes;
}

// The modifier map has 8 rows in bit order (Shift, Lock, Control, Mod1..Mod5), each with
// keycodes_per_modifier slots; zero marks an unused slot. The first row holding any keycode of
// `keysym` gives the bit. Example: a keycode in the fourth row (Mod1) yields 1 << 3 = 8.
quint16 XcbConnection::modifierMaskFor(xcb_keysym_t keysym) const
{
    const QList<xcb_keycode_t> keycodes = keycodesFor(keysym);
    auto mapping = reply(xcb_get_modifier_mapping_reply(m_connection, xcb_get_modifier_mapping(m_connection), nullptr));
    if (!mapping)
        return 0;
    const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(mapping.get());
    const int perModifier = mapping->keycodes_per_modifier;
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < perModifier; ++i) {
            const xcb_keycode_t code = codes[modifier * perModifier + i];
            if (code != 0 && keycodes.contains(code))
                return quint16(1u << modifier);
        }
    }
    return 0;
}

std::optional<QByteArray> XcbConnection::pressedKeys() const
{
    // The reply carries 32 bytes, one bit per keycode 0 to 255: keycode n is bit n % 8 of byte n /
    // 8.
    auto keymap = reply(xcb_query_keymap_reply(m_connection, xcb_query_keymap(m_connection), nullptr));
    if (!keymap)
        return std::nullopt;
    return QByteArray(reinterpret_cast<const char *>(keymap->keys), sizeof keymap->keys);
}

std::optional<QByteArray> XcbConnection::convertSelection(xcb_atom_t selection, xcb_atom_t target,
                                                          const QDeadlineTimer &deadline, Incremental incremental,
                                                          const CancellationToken *cancel) const
{
    const xcb_atom_t property = atom("VANTEL_SELECTION");
    const xcb_atom_t incrementalType = atom("INCR");
    if (selection == XCB_ATOM_NONE || target == XCB_ATOM_NONE || property == XCB_ATOM_NONE)
        return std::nullopt;
    // A 1x1 input-only window under the root serves as requestor. It selects PropertyChange at
    // creation, before the request is sent, so no property event of an incremental transfer can be
    // missed.
    const xcb_window_t requestor = xcb_generate_id(m_connection);
    const quint32 events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, requestor, m_root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    xcb_convert_selection(m_connection, requestor, selection, target, property, XCB_CURRENT_TIME);
    xcb_flush(m_connection);

    std::optional<QByteArray> content;
    xcb_atom_t answered = XCB_ATOM_NONE;
    // Matches only the SelectionNotify addressed to this requestor, and records the property the
    // owner wrote. A property of None means the owner refused.
    const auto notified = [&](const xcb_generic_event_t *event) {
        const auto *notify = reinterpret_cast<const xcb_selection_notify_event_t *>(event);
        if (responseType(event) != XCB_SELECTION_NOTIFY || notify->requestor != requestor)
            return false;
        answered = notify->property;
        return true;
    };
    if (waitForEvent(notified, deadline, cancel) && answered != XCB_ATOM_NONE) {
        const std::optional<PropertyValue> value = takeProperty(m_connection, requestor, answered);
        // Taking an INCR property deletes it, which signals the owner to start writing pieces.
        if (value && value->type == incrementalType) {
            if (incremental == Incremental::Accept)
                content = readIncrementally(requestor, answered, deadline, cancel);
        } else if (value && value->type != XCB_ATOM_NONE && value->complete) {
            content = value->bytes;
        }
    }
    // The requestor is destroyed on every path once the request was made, including on timeout,
    // and the flush sends that at once.
    xcb_destroy_window(m_connection, requestor);
    xcb_flush(m_connection);
    return content;
}

// The owner writes one piece after another into the property, each after the one
// before was taken; an empty piece ends the transfer.
std::optional<QByteArray> XcbConnection::readIncrementally(xcb_window_t requestor, xcb_atom_t property,
                                                           const QDeadlineTimer &deadline,
                                                           const CancellationToken *cancel) const
{
    // Sends the deletion of the INCR property, which tells the owner it may write the first piece.
    xcb_flush(m_connection);
    QByteArray content;
    const auto newPiece = [&](const xcb_generic_event_t *event) {
        const auto *change = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        // Only NewValue notifications on this property count; the Delete notifications caused by
        // our own reads are dropped.
        return responseType(event) == XCB_PROPERTY_NOTIFY && change->window == requestor && change->atom == property
            && change->state == XCB_PROPERTY_NEW_VALUE;
    };
    // One deadline covers the whole transfer, not each piece.
    while (waitForEvent(newPiece, deadline, cancel)) {
        const std::optional<PropertyValue> piece = takeProperty(m_connection, requestor, property);
        // Abandons the transfer when a piece is longer than one read, or when the running total
        // would pass 64 MiB.
        if (!piece || !piece->complete || content.size() + piece->bytes.size() > maxIncrementalBytes)
            return std::nullopt;
        if (piece->bytes.isEmpty())
            return content;
        content += piece->bytes;
        // Sends the deletion just made, so the owner writes the next piece.
        xcb_flush(m_connection);
    }
    // Reached on deadline, cancellation or connection error.
    return std::nullopt;
}

std::optional<QString> XcbConnection::selectionText(xcb_atom_t selection, const QDeadlineTimer &deadline,
                                                    const CancellationToken *cancel) const
{
    // Both attempts share one deadline, so the Latin-1 fallback gets only the time the UTF-8
    // attempt left. Incremental answers are refused in both.
    if (const auto utf8 = convertSelection(selection, atom("UTF8_STRING"), deadline, Incremental::Refuse, cancel))
        return QString::fromUtf8(*utf8);
    // Older programs offer Latin-1 only.
    if (const auto latin1 = convertSelection(selection, XCB_ATOM_STRING, deadline, Incremental::Refuse, cancel))
        return QString::fromLatin1(*latin1);
    return std::nullopt;
}

// The reply to the input-focus query is freed unread; only its arrival matters.
void XcbConnection::clearSelection(xcb_atom_t selection) const
{
    xcb_set_selection_owner(m_connection, XCB_NONE, selection, XCB_CURRENT_TIME);
    // A round trip: what other connections send next (a keystroke) comes after it.
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

// Drains what xcb has already queued before checking the clock, so an event that arrived just
// before the deadline still counts. Every event examined is freed, including those the filter
// rejects, so they are lost to any later waiter on this connection.
bool XcbConnection::waitForEvent(const EventFilter &wanted, const QDeadlineTimer &deadline,
                                 const CancellationToken *cancel) const
{
    while (true) {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            const bool found = wanted(event);
            std::free(event);
            if (found)
                return true;
        }
        // Checked after each drain: a broken connection, a passed deadline or a fired token ends
        // the wait with false.
        if (xcb_connection_has_error(m_connection) || deadline.hasExpired() || (cancel && cancel->isCancelled()))
            return false;
        // The deadline's remaining milliseconds, raised to at least 1. With a token the wait is
        // capped at 10 ms so a cancel is noticed within that: 250 ms left means waiting in 10 ms
        // slices. Whether poll returns for data or on timeout, the loop drains again and then
        // rechecks.
        qint64 waitMs = std::max<qint64>(1, deadline.remainingTime());
        if (cancel)
            waitMs = std::min(waitMs, cancelPollMs);
        pollfd descriptor{xcb_get_file_descriptor(m_connection), POLLIN, 0};
        ::poll(&descriptor, 1, int(waitMs));
    }
}
