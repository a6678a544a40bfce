/*
 * Reads the PRIMARY selection's text on a fresh XcbConnection, but only when the window that owns
 * it belongs to process pid; otherwise, and on any failure, it gives none.
 */
#include "PrimarySelection.h"

#include "XcbConnection.h"

namespace PrimarySelection {

std::optional<QString> textOwnedBy(qint64 pid, std::chrono::milliseconds timeout)
{
    const XcbConnection connection;
    if (!connection.isValid() || pid <= 0)
        return std::nullopt;
    const auto owner = connection.selectionOwner(XCB_ATOM_PRIMARY);
    if (!owner || connection.clientPid(*owner) != pid)
        return std::nullopt;
    return connection.selectionText(XCB_ATOM_PRIMARY, QDeadlineTimer(timeout));
}

} // namespace PrimarySelection
