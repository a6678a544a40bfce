#pragma once

#include <QString>
#include <QTemporaryDir>

// Gives the test process its own empty settings and cache folders, so tests never
// touch the user's files and start from a first launch. Call before QCoreApplication.
class TestEnvironment
{
public:
    TestEnvironment();
    QString configHome() const;
    QString cacheHome() const;
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};
