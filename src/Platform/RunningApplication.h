#pragma once

#include <QString>

#include <optional>

// An application on the desktop, identified by the process that owns its window.
struct RunningApplication
{
    qint64 pid = 0;
    // The window's class name (WM_CLASS), e.g. "Gedit"; may be empty.
    QString name;

    // The application whose window is active (_NET_ACTIVE_WINDOW, else the input
    // focus). None without an X display, without an active window, or when that
    // window does not name its process (_NET_WM_PID).
    static std::optional<RunningApplication> frontmost();
};
