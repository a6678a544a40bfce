/*
 * Lists /proc/<pid>/fd and resolves each descriptor's symlink; a link to /dev/ptmx or
 * /dev/pts/ptmx means true. A directory that cannot be read lists nothing, giving false.
 */
#include "PseudoTerminal.h"

#include <QDir>
#include <QFile>

namespace PseudoTerminal {

bool isHeldBy(qint64 pid)
{
    if (pid <= 0)
        return false;
    const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(pid));
    const QStringList entries = descriptors.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        const QString target = QFile::symLinkTarget(descriptors.filePath(entry));
        if (target == u"/dev/ptmx" || target == u"/dev/pts/ptmx")
            return true;
    }
    return false;
}

} // namespace PseudoTerminal
