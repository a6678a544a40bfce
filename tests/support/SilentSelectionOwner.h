#pragma once

#include <xcb/xcb.h>

// An X client that holds a selection (the clipboard, CLIPBOARD, unless told otherwise)
// and never answers a request for it, as a program that hangs does. Its connection is
// never read from.
class SilentSelectionOwner
{
public:
    explicit SilentSelectionOwner(const char *selection = "CLIPBOARD");
    ~SilentSelectionOwner();
    SilentSelectionOwner(const SilentSelectionOwner &) = delete;
    SilentSelectionOwner &operator=(const SilentSelectionOwner &) = delete;

    // Whether it holds the selection now.
    bool holdsSelection() const;

private:
    xcb_connection_t *m_connection;
    xcb_window_t m_window = XCB_NONE;
    xcb_atom_t m_selection = XCB_ATOM_NONE;
};
