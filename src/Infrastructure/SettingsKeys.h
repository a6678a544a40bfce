#pragma once

#include <QString>

// The names under which values are kept in the user's settings (UserDefaults). Every
// reader and writer takes its key from here; the names are fixed, since stored files
// already use them.
struct SettingsKeys
{
    // True once onboarding has been finished.
    static QString hasCompletedOnboarding() { return QStringLiteral("hasCompletedOnboarding"); }
    // The language picked in the app, as its raw value ("en", "ko").
    static QString uiLanguage() { return QStringLiteral("ui_language"); }
    // A one-element list naming the string table the next start installs.
    static QString preferredLanguages() { return QStringLiteral("AppleLanguages"); }
    // When the version manifest was last fetched (UTC).
    static QString lastUpdateCheckDate() { return QStringLiteral("lastUpdateCheckDate"); }
    // The keychain record of the signed-in session.
    static QString sessionRecord() { return QStringLiteral("session"); }
};
