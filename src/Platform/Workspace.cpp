/*
 * Relaunches this application or opens addresses; the default and shared instance reuse this
 * executable's path and its arguments without the program name.
 */
#include "Workspace.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QProcess>

Workspace::Workspace()
    : Workspace(QCoreApplication::applicationFilePath(), QCoreApplication::arguments().mid(1))
{
}

Workspace::Workspace(QString program, QStringList arguments)
    : m_program(std::move(program))
    , m_arguments(std::move(arguments))
{
}

Workspace &Workspace::shared()
{
    // Created once and never deleted, so it outlives every caller.
    static Workspace *instance = new Workspace;
    return *instance;
}

bool Workspace::relaunch()
{
    // The detached child is not tied to this process and keeps running after it exits.
    const bool started = QProcess::startDetached(m_program, m_arguments);
    // exit() rather than quit(): no window may veto the end of this instance.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    return started;
}

bool Workspace::openUrl(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}
