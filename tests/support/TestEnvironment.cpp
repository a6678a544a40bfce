/*
 * Creates config and cache folders inside a temporary directory and points XDG_CONFIG_HOME and
 * XDG_CACHE_HOME at them. Both getters rebuild those paths from the same directory.
 */
#include "TestEnvironment.h"

#include <QDir>

TestEnvironment::TestEnvironment()
{
    QDir(m_dir.path()).mkpath(QStringLiteral("config"));
    QDir(m_dir.path()).mkpath(QStringLiteral("cache"));
    qputenv("XDG_CONFIG_HOME", configHome().toLocal8Bit());
    qputenv("XDG_CACHE_HOME", cacheHome().toLocal8Bit());
}

QString TestEnvironment::configHome() const
{
    return m_dir.filePath(QStringLiteral("config"));
}

QString TestEnvironment::cacheHome() const
{
    return m_dir.filePath(QStringLiteral("cache"));
}
