#pragma once

#include "Platform/Workspace.h"

#include <QList>
#include <QUrl>

// A workspace that only records: a relaunch neither starts a program nor ends the
// test process, and no address reaches the desktop.
class RecordingWorkspace : public Workspace
{
public:
    RecordingWorkspace()
        : Workspace(QString(), QStringList())
    {
    }

    bool relaunch() override
    {
        ++relaunchCount;
        return true;
    }
    bool openUrl(const QUrl &url) override
    {
        openedUrls.append(url);
        return true;
    }

    int relaunchCount = 0;
    QList<QUrl> openedUrls;
};
