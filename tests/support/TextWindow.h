#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A window of a real toolkit showing a text with one part selected (none when
// `selection` is empty) and the keyboard focus: GTK 3 (tests/support/gtk_text_window.py),
// the same beside hundreds of buttons (an accessibility tree as large as an editor's),
// GTK 3 kept off the accessibility bus (its selection then only in PRIMARY, which it
// owns), GTK 4
// (tests/support/gtk4_text_window.py), Qt 6 (vantel-qt-text-window) or Qt 5
// (tests/support/qt5_text_window.py, on the bus as the session's switch says).
class TextWindow
{
public:
    enum class Toolkit { Gtk, GtkLargeTree, GtkOffBus, Gtk4, Qt, Qt5 };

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
