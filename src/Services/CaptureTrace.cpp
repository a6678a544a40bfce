/*
 * Times one capture and logs it. The constructor starts the total timer. Each note call appends a
 * step's name and that step's elapsed time. The finish call then writes the chosen path, the total
 * time and every noted step on one debug line.
 */
#include "CaptureTrace.h"

#include "Infrastructure/Logging.h"

namespace {

QString milliseconds(qint64 nanoseconds)
{
    // Converts nanoseconds to milliseconds with one decimal; for example, 1234567 ns prints as
    // "1.2 ms".
    return QString::number(double(nanoseconds) / 1e6, 'f', 1) + QStringLiteral(" ms");
}

} // namespace

CaptureTrace::CaptureTrace()
{
    m_total.start();
}

void CaptureTrace::note(const QString &name, const QElapsedTimer &timer)
{
    m_steps.append(name + u' ' + milliseconds(timer.nsecsElapsed()));
}

void CaptureTrace::finish(Path path) const
{
    qCDebug(appLog, "capture: path %s in %s (%s)", qUtf8Printable(pathName(path)),
            qUtf8Printable(milliseconds(m_total.nsecsElapsed())), qUtf8Printable(m_steps.join(u", ")));
}

QString CaptureTrace::pathName(Path path)
{
    switch (path) {
    case Path::Accessibility:
        return QStringLiteral("accessibility");
    case Path::SelectionOwner:
        return QStringLiteral("selection owner");
    case Path::SimulatedCopy:
        return QStringLiteral("simulated copy");
    case Path::None:
        break;
    }
    return QStringLiteral("none");
}
