#pragma once

#include <QSettings>

#include <memory>

// The user's stored preferences: one QSettings file per user
// ($XDG_CONFIG_HOME/Vantel/Vantel.conf). Each call gives a fresh handle, safe to use
// on the calling thread; handles on other threads see the same file.
namespace UserDefaults {

std::unique_ptr<QSettings> open();

} // namespace UserDefaults
