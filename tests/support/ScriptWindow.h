#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// A window of a helper script in tests/support (run by Debian's interpreter, which has
// the GTK bindings), which prints "ready" once it shows its selection.
class ScriptWindow
{
public:
    ScriptWindow(const QString &script, const QStringList &arguments);
    ~ScriptWindow();

    qint64 pid() const { return m_process.processId(); }
    // Waits until the script said it is ready and its window is the active one.
    bool waitUntilFocused(int timeoutMs = 30000);

private:
    QProcess m_process;
};
