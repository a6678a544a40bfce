#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

// The desktop's services for whole applications: opening an address in the user's
// preferred program, and replacing this process by a new instance of itself.
class Workspace
{
public:
    // Relaunches this executable with the arguments it was started with.
    Workspace();
    // Relaunches `program` with `arguments` instead.
    Workspace(QString program, QStringList arguments);
    virtual ~Workspace() = default;

    static Workspace &shared();

    // Starts a further, independent instance, then ends this process from the main
    // event loop, also when the new instance could not be started. Returns whether
    // it started; the caller's work goes on until the event loop runs again.
    virtual bool relaunch();
    // Hands `url` to the desktop (xdg-open); false when nothing could open it.
    virtual bool openUrl(const QUrl &url);

private:
    QString m_program;
    QStringList m_arguments;
};
