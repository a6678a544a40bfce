#include "RunningApplication.h"

#include "XcbConnection.h"

std::optional<RunningApplication> RunningApplication::frontmost()
{
    // Asked on the GUI thread at every press: one connection, kept with its atoms, spares
    // each press the connection set-up and the atom round trips.
    static const XcbConnection connection;
    if (!connection.isValid())
        return std::nullopt;
    const auto window = connection.activeWindow();
    if (!window)
        return std::nullopt;
    const auto pid = connection.windowPid(*window);
    if (!pid)
        return std::nullopt;
    const QStringList windowClass = connection.windowClass(*window);
    return RunningApplication{*pid, windowClass.isEmpty() ? QString() : windowClass.last()};
}
