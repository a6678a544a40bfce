#pragma once

#include <QProcess>
#include <QTemporaryDir>

// A D-Bus session bus of its own on which the accessibility bus's service
// (org.a11y.Bus) is held by a process that never answers, as a hung service does. It
// becomes this process's session bus: create it before the QGuiApplication.
class SilentAccessibilityBus
{
public:
    SilentAccessibilityBus();
    ~SilentAccessibilityBus();

    bool isReady() const { return m_ready; }

private:
    QTemporaryDir m_dir;
    qint64 m_daemonPid = 0;
    QProcess m_owner;
    bool m_ready = false;
};
