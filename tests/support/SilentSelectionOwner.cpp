/*
 * Claims an X selection for a hidden 1×1 input-only window on a connection of its own whose events
 * are never read, so requests for the selection go unanswered. holdsSelection asks the server
 * whether that window is still the owner.
 */
#include "SilentSelectionOwner.h"

#include <cstdlib>
#include <cstring>

SilentSelectionOwner::SilentSelectionOwner(const char *selection)
    : m_connection(xcb_connect(nullptr, nullptr))
{
    if (xcb_connection_has_error(m_connection))
        return;
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, std::strlen(selection), selection), nullptr);
    m_selection = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(atom);
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    m_window = xcb_generate_id(m_connection);
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    // XCB_CURRENT_TIME lets the server stamp the claim. The flush pushes the buffered requests out
    // now; without it the claim could sit in the client's buffer.
    xcb_set_selection_owner(m_connection, m_window, m_selection, XCB_CURRENT_TIME);
    xcb_flush(m_connection);
}

SilentSelectionOwner::~SilentSelectionOwner()
{
    xcb_disconnect(m_connection);
}

bool SilentSelectionOwner::holdsSelection() const
{
    xcb_get_selection_owner_reply_t *owner =
        xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, m_selection), nullptr);
    const bool holds = owner && owner->owner == m_window;
    std::free(owner);
    return holds;
}
