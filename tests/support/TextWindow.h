#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A window of a real toolkit showing a text with one part selected (none when
// `selection` is empty) and the keyboard focus: GTK 3 (tests/support/gtk_text_window.py)
// or Qt 6 (vantel-qt-text-window).
class TextWindow
{
public:
    enum class Toolkit { Gtk, Qt };

    TextWindow(const QString &text, const QString &selection, Toolkit toolkit = Toolkit::Gtk);
    ~TextWindow();

    qint64 pid() const { return m_process.processId(); }
    // Waits until its window is the active one.
    bool waitUntilFocused(int timeoutMs = 20000);
    // The keys its window has received so far, by name ("Escape"); GTK only.
    QStringList keysReceived();

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QStringList m_keys;
};
