#include "SilentAccessibilityBus.h"

#include <QFile>

#include <csignal>
#include <cstdio>

namespace {

// Nothing is activated on demand: every name is served by whoever holds it.
const char *const configuration = R"xml(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)xml";

// Takes the name, says so, and stops: requests to it wait for ever.
const char *const silentOwner = R"py(
import os, signal
from gi.repository import Gio, GLib
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
              GLib.Variant("(su)", ("org.a11y.Bus", 4)), None, Gio.DBusCallFlags.NONE, -1, None)
print("ready", flush=True)
os.kill(os.getpid(), signal.SIGSTOP)
)py";

} // namespace

SilentAccessibilityBus::SilentAccessibilityBus()
{
    const QString configFile = m_dir.filePath(QStringLiteral("bus.conf"));
    QFile config(configFile);
    if (!config.open(QIODevice::WriteOnly)
        || config.write(QString::fromLatin1(configuration).arg(m_dir.path()).toUtf8()) < 0)
        return;
    config.close();
    // The daemon goes to the background once it listens, after printing where and its pid.
    const QByteArray command =
        "dbus-daemon --fork --print-address=1 --print-pid=1 --config-file=" + QFile::encodeName(configFile);
    FILE *daemon = ::popen(command.constData(), "r");
    if (!daemon)
        return;
    char address[512] = {};
    char pid[32] = {};
    const bool printed = std::fgets(address, sizeof address, daemon) && std::fgets(pid, sizeof pid, daemon);
    ::pclose(daemon);
    if (!printed)
        return;
    m_daemonPid = QByteArray(pid).trimmed().toLongLong();
    qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray(address).trimmed());
    // Qt's own accessibility bridge reads the switch with blocking calls (25 s each) at
    // the first window unless it is forced on; forced on, it asks without waiting.
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");

    m_owner.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    m_owner.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(silentOwner)});
    m_ready = m_owner.waitForReadyRead(10000) && m_owner.readLine().trimmed() == "ready";
}

SilentAccessibilityBus::~SilentAccessibilityBus()
{
    if (m_owner.state() != QProcess::NotRunning) {
        m_owner.kill();
        m_owner.waitForFinished(5000);
    }
    if (m_daemonPid > 0)
        ::kill(pid_t(m_daemonPid), SIGTERM);
}
