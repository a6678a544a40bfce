/*
 * Runs a Python helper script from the source tree with its standard error passed through, and
 * lets tests wait until it reports ready and its window has focus; the destructor kills it.
 */
#include "ScriptWindow.h"

#include "support/Desktop.h"

#include <QTest>

ScriptWindow::ScriptWindow(const QString &script, const QStringList &arguments)
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral("/usr/bin/python3"),
                    QStringList{QStringLiteral(VANTEL_TEST_SOURCE_DIR "/tests/support/") + script} + arguments);
}

ScriptWindow::~ScriptWindow()
{
    m_process.kill();
    m_process.waitForFinished(5000);
}

bool ScriptWindow::waitUntilFocused(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    bool ready = false;
    return QTest::qWaitFor(
        [&] {
            // Standard output lines are consumed until one reads "ready"; after that only the
            // window check repeats, each poll until the deadline.
            while (!ready && m_process.canReadLine())
                ready = m_process.readLine().trimmed() == "ready";
            if (!ready)
                return false;
            const QStringList windows = Desktop::visibleWindows(m_process.processId());
            return !windows.isEmpty() && windows.contains(Desktop::activeWindow());
        },
        int(deadline.remainingTime()));
}
