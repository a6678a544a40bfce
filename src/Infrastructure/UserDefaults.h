#pragma once

#include <QSettings>

#include <memory>

// The user's stored preferences: one QSettings file per user
// ($XDG_CONFIG_HOME/Vantel/Vantel.ini). Each call gives a fresh handle, safe to use
// on the calling thread; handles on other threads see the same file.
// The keys are named in SettingsKeys.
//
// The file holds the session's tokens and password, so it is kept private to the user:
// its folder is made 0700 and the file 0600 when a handle opens (tightening wider modes
// left by earlier versions) and again after the handle has written.
namespace UserDefaults {

std::unique_ptr<QSettings> open();

} // namespace UserDefaults
