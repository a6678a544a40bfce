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
    const QDeadlineTimer deadline(timeout);
    if (const auto utf8 = connection.convertSelection(XCB_ATOM_PRIMARY, connection.atom("UTF8_STRING"), deadline))
        return QString::fromUtf8(*utf8);
    // Older programs offer Latin-1 only.
    if (const auto latin1 = connection.convertSelection(XCB_ATOM_PRIMARY, XCB_ATOM_STRING, deadline))
        return QString::fromLatin1(*latin1);
    return std::nullopt;
}

} // namespace PrimarySelection
