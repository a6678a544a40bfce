/*
 * Writes the text to a file in its temporary directory, then starts a toolkit's test window as a
 * child process with that file and the selection as arguments. Qt 6 runs a built executable; every
 * other toolkit runs a Python script chosen by the enum. waitUntilFocused polls the desktop until
 * one of the child's visible windows is the active one. keysReceived collects the child's stdout
 * lines that start with "key ". The destructor kills the child and waits up to 5 s for it.
 */
#include "TextWindow.h"

#include "support/AppUnderTest.h"
#include "support/Desktop.h"

#include <QFile>
#include <QTest>

namespace {

// With their labels, twice as many accessible objects.
constexpr int largeTreeButtons = 360;

} // namespace

TextWindow::TextWindow(const QString &text, const QString &selection, Toolkit toolkit)
{
    const QString file = m_dir.filePath(QStringLiteral("text.txt"));
    QFile out(file);
    // A failed open writes nothing, and the child is started with the path all the same.
    if (out.open(QIODevice::WriteOnly))
        out.write(text.toUtf8());
    out.close();
    if (toolkit == Toolkit::Qt) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Forces the child's Qt accessibility bridge on, whatever the session's switch says.
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        m_process.setProcessEnvironment(environment);
        m_process.start(AppUnderTest::executable(QStringLiteral("vantel-qt-text-window")), {file, selection});
        return;
    }
    if (toolkit == Toolkit::GtkOffBus) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // NO_AT_BRIDGE=1 keeps the GTK child off the accessibility bus.
        environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        m_process.setProcessEnvironment(environment);
    }
    // Run through their own interpreter line: the system Python has the GTK and Qt 5
    // bindings.
    const QString scripts = QStringLiteral(VANTEL_TEST_SOURCE_DIR "/tests/support/");
    if (toolkit == Toolkit::Qt5)
        m_process.start(scripts + QStringLiteral("qt5_text_window.py"), {file, selection});
    else if (toolkit == Toolkit::Gtk4)
        m_process.start(scripts + QStringLiteral("gtk4_text_window.py"), {file, selection});
    else if (toolkit == Toolkit::GtkLargeTree)
        m_process.start(scripts + QStringLiteral("gtk_text_window.py"),
                        {file, selection, QStringLiteral("1"), QString::number(largeTreeButtons)});
    else if (toolkit == Toolkit::GtkOffBus)
        m_process.start(scripts + QStringLiteral("gtk_text_window.py"),
                        {file, selection, QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("primary")});
    else
        m_process.start(scripts + QStringLiteral("gtk_text_window.py"), {file, selection});
}

TextWindow::~TextWindow()
{
    m_process.kill();
    m_process.waitForFinished(5000);
}

bool TextWindow::waitUntilFocused(int timeoutMs)
{
    return QTest::qWaitFor(
        [&] {
            const QStringList windows = Desktop::visibleWindows(m_process.processId());
            return !windows.isEmpty() && windows.contains(Desktop::activeWindow());
        },
        timeoutMs);
}

QStringList TextWindow::keysReceived()
{
    // Only complete lines are read, so a partial line waits for a later call. Keys accumulate in
    // m_keys across calls, so each call returns every key so far, with the 4-character "key "
    // prefix cut off.
    while (m_process.canReadLine()) {
        const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
        if (line.startsWith(QStringLiteral("key ")))
            m_keys.append(line.mid(4));
    }
    return m_keys;
}
