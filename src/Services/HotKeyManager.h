#pragma once

#include "Platform/RunningApplication.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class GlobalHotKey;

// Owns the one global shortcut, Alt+Space. Each press hands the application that was
// frontmost at that moment to `onHotKeyPressed`, later, on the main thread.
class HotKeyManager : public QObject
{
    Q_OBJECT

public:
    using Callback = std::function<void(const std::optional<RunningApplication> &frontmost)>;

    // Made on first use (on the GUI thread) and kept for the life of the process.
    static HotKeyManager &shared();

    // Read anew at each press; set and read on the main thread only.
    Callback onHotKeyPressed;

    // Registers the shortcut once; a failure is logged, never shown.
    void start();

private:
    HotKeyManager();
    ~HotKeyManager() override;
    void handlePress();

    std::unique_ptr<GlobalHotKey> m_hotKey;
};
