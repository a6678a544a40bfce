#include "RunningApplication.h"

#include "XcbConnection.h"

std::optional<RunningApplication> RunningApplication::frontmost()
{
    const XcbConnection connection;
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
