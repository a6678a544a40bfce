#pragma once

#include <QString>

#include <stdexcept>

// Launch at login through the XDG autostart entry
// $XDG_CONFIG_HOME/autostart/vantel.desktop, which starts this very executable.
class LoginItem
{
public:
    // A failed change of the entry; what() is a description fit for the log.
    class Error : public std::runtime_error
    {
    public:
        using std::runtime_error::runtime_error;
    };

    static QString entryPath();
    // The entry exists and the user has not hidden it (Hidden=true).
    static bool isEnabled();
    // Writes the entry (replacing a hidden one). Throws Error.
    static void registerAtLogin();
    // Removes the entry; succeeds when there is none. Throws Error.
    static void unregisterAtLogin();

    // `program` as an Exec= value: quoted and escaped so that any path survives.
    static QString execValue(const QString &program);
};
