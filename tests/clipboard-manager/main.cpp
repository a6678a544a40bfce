// A minimal clipboard manager for the headless test session, as desktop sessions run
// one: it owns CLIPBOARD_MANAGER and, when a program that owns the clipboard asks it
// to (SAVE_TARGETS, as Qt and GTK programs do when they quit), copies every format of
// the clipboard and from then on serves them itself. Prints "ready" once it owns
// CLIPBOARD_MANAGER; runs until killed. Large content (INCR transfers) is not kept.
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// The connection and the one input-only window that owns the selections; every function below uses
// both.
xcb_connection_t *connection;
xcb_window_t window;

// Each call is a blocking round trip to the server; it gives XCB_ATOM_NONE when there is no reply.
xcb_atom_t atom(const char *name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return result;
}

// One copied format: its type atom, its item size in bits (8, 16 or 32) and its raw bytes.
struct Saved
{
    xcb_atom_t type;
    int format;
    std::string data;
};
// The formats served for CLIPBOARD, keyed by target atom; each save replaces them all.
std::map<xcb_atom_t, Saved> saved;

// Waits for the answer to a conversion requested by this window, serving nothing meanwhile.
bool convert(xcb_atom_t selection, xcb_atom_t target, Saved *out)
{
    // The converted data is written to this property on our own window.
    const xcb_atom_t property = atom("VANTEL_MANAGER_DATA");
    xcb_convert_selection(connection, window, selection, target, property, XCB_CURRENT_TIME);
    xcb_flush(connection);
    while (xcb_generic_event_t *event = xcb_wait_for_event(connection)) {
        // The high bit marks events delivered through SendEvent; masking it treats those
        // notifications like any other.
        if ((event->response_type & ~0x80) != XCB_SELECTION_NOTIFY) {
            std::free(event);
            continue;
        }
        const auto *notify = reinterpret_cast<xcb_selection_notify_event_t *>(event);
        // A property of None means the owner refused the conversion.
        const bool refused = notify->property == XCB_ATOM_NONE;
        std::free(event);
        if (refused)
            return false;
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 24),
            nullptr);
        // INCR means the owner would send the data in pieces, so this format is dropped.
        if (!reply || reply->type == atom("INCR")) {
            std::free(reply);
            return false;
        }
        out->type = reply->type;
        out->format = reply->format;
        // The value length is in bytes here.
        out->data.assign(static_cast<const char *>(xcb_get_property_value(reply)),
                         xcb_get_property_value_length(reply));
        std::free(reply);
        return true;
    }
    return false;
}

void saveClipboard()
{
    const xcb_atom_t clipboard = atom("CLIPBOARD");
    Saved targets;
    // If the owner does not give its format list, nothing changes and the previously saved content
    // stays served.
    if (!convert(clipboard, atom("TARGETS"), &targets))
        return;
    std::map<xcb_atom_t, Saved> copied;
    const auto *list = reinterpret_cast<const xcb_atom_t *>(targets.data.data());
    // TARGETS is a list of 32-bit atoms, so the byte count divided by the atom size gives the
    // number of formats.
    for (size_t i = 0; i < targets.data.size() / sizeof(xcb_atom_t); ++i) {
        const xcb_atom_t target = list[i];
        // These targets describe or act on the selection instead of carrying content; TARGETS is
        // answered later from the saved list.
        if (target == atom("TARGETS") || target == atom("MULTIPLE") || target == atom("TIMESTAMP")
            || target == atom("SAVE_TARGETS") || target == atom("DELETE"))
            continue;
        Saved data;
        if (convert(clipboard, target, &data))
            copied[target] = data;
    }
    // Swapped in only after every conversion, so serving never sees a half-copied set.
    saved = copied;
    // Taking CLIPBOARD only after copying makes later requests come here instead of going to the
    // program that is quitting.
    xcb_set_selection_owner(connection, window, clipboard, XCB_CURRENT_TIME);
}

void answer(const xcb_selection_request_event_t &request, xcb_atom_t property)
{
    // Sent with no event mask, the notification goes to the client that created the requestor
    // window.
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = property;
    xcb_send_event(connection, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&notify));
    xcb_flush(connection);
}

void serve(const xcb_selection_request_event_t &request)
{
    // An old-style requestor may give no property; the convention then uses the target's name as
    // the property.
    const xcb_atom_t property = request.property == XCB_ATOM_NONE ? request.target : request.property;
    // The reply names the property, so the asking program sees the save as done.
    if (request.selection == atom("CLIPBOARD_MANAGER")) {
        if (request.target == atom("SAVE_TARGETS"))
            saveClipboard();
        answer(request, property);
        return;
    }
    if (request.target == atom("TARGETS")) {
        // The list starts with TARGETS itself, followed by every saved format.
        std::vector<xcb_atom_t> targets{atom("TARGETS")};
        for (const auto &[target, data] : saved)
            targets.push_back(target);
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32,
                            targets.size(), targets.data());
        answer(request, property);
        return;
    }
    const auto found = saved.find(request.target);
    if (found == saved.end()) {
        // A format that was never saved is refused with a None property.
        answer(request, XCB_ATOM_NONE);
        return;
    }
    const Saved &data = found->second;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request.requestor, property, data.type, data.format,
                        data.data.size() / (data.format / 8), data.data.data());
    answer(request, property);
}

} // namespace

int main()
{
    connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection))
        return 1;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    window = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_set_selection_owner(connection, window, atom("CLIPBOARD_MANAGER"), XCB_CURRENT_TIME);
    // Setting the owner reports nothing, so it is read back; if another program already holds
    // CLIPBOARD_MANAGER, the program exits with 1.
    xcb_get_selection_owner_reply_t *owner = xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, atom("CLIPBOARD_MANAGER")), nullptr);
    const bool owns = owner && owner->owner == window;
    std::free(owner);
    if (!owns)
        return 1;
    std::printf("ready\n");
    // stdout to a pipe is buffered; flushing lets the waiting harness see "ready" at once.
    std::fflush(stdout);
    while (xcb_generic_event_t *event = xcb_wait_for_event(connection)) {
        // Only selection requests are handled; every other event, including a lost ownership, is
        // ignored.
        if ((event->response_type & ~0x80) == XCB_SELECTION_REQUEST)
            serve(*reinterpret_cast<xcb_selection_request_event_t *>(event));
        std::free(event);
    }
    return 0;
}
