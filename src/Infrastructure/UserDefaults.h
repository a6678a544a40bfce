#pragma once

#include <QSettings>

#include <memory>

// The user's stored preferences: one QSettings file per user
// ($XDG_CONFIG_HOME/Vantel/Vantel.ini). Each call gives a fresh handle, safe to use
// on the calling thread; handles on other threads see the same file. The keys are
// named in SettingsKeys.
namespace UserDefaults {

std::unique_ptr<QSettings> open();

} // namespace UserDefaults
