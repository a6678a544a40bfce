#pragma once

#include "Platform/RunningApplication.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class GlobalHotKey;

// Owns the one global shortcut, Alt+Space. Each press hands the application that was
// frontmost at that moment to `onHotKeyPressed`, later, on the main thread.
//
// Most desktops bind Alt+Space themselves (a window menu, a launcher), and the X
// server then refuses the grab. The manager says so (`registration()`), tries again
// every few seconds and whenever asked, and takes the key as soon as it is free.
class HotKeyManager : public QObject
{
    Q_OBJECT

public:
    using Callback = std::function<void(const std::optional<RunningApplication> &frontmost)>;

    enum class Registration {
        NotStarted,
        Registered,
        // Another program holds the combination (the X server answered BadAccess).
        HeldByAnotherProgram,
        // No X11 display, or no key for Space on the keyboard: nothing to retry.
        Unavailable,
    };

    static constexpr int retryIntervalMs = 3000;

    // Made on first use (on the GUI thread) and kept for the life of the process.
    static HotKeyManager &shared();

    // Read anew at each press; set and read on the main thread only.
    Callback onHotKeyPressed;

    // Registers the shortcut once. A failure is logged once and retried.
    void start();
    // Tries the registration again now, when it is refused (e.g. as the menu opens).
    void retry();

    Registration registration() const { return m_registration; }
    bool isHeldByAnotherProgram() const { return m_registration == Registration::HeldByAnotherProgram; }

signals:
    void registrationChanged();

private:
    HotKeyManager();
    ~HotKeyManager() override;
    void registerKey();
    void setRegistration(Registration registration);
    void handlePress();

    std::unique_ptr<GlobalHotKey> m_hotKey;
    Registration m_registration = Registration::NotStarted;
    QTimer m_retryTimer;
};
