#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A GTK 3 window (tests/support/gtk_text_window.py) showing a text with one part
// selected (none when `selection` is empty) and the keyboard focus.
class TextWindow
{
public:
    TextWindow(const QString &text, const QString &selection);
    ~TextWindow();

    qint64 pid() const { return m_process.processId(); }
    // Waits until its window is the active one.
    bool waitUntilFocused(int timeoutMs = 20000);

private:
    QTemporaryDir m_dir;
    QProcess m_process;
};
