#include "TextWindow.h"

#include "support/Desktop.h"

#include <QFile>
#include <QTest>

TextWindow::TextWindow(const QString &text, const QString &selection)
{
    const QString file = m_dir.filePath(QStringLiteral("text.txt"));
    QFile out(file);
    if (out.open(QIODevice::WriteOnly))
        out.write(text.toUtf8());
    out.close();
    // Run through its own interpreter line: the system Python has the GTK bindings.
    m_process.start(QStringLiteral(VANTEL_TEST_SOURCE_DIR "/tests/support/gtk_text_window.py"), {file, selection});
}

TextWindow::~TextWindow()
{
    m_process.kill();
    m_process.waitForFinished(5000);
}

bool TextWindow::waitUntilFocused(int timeoutMs)
{
    return QTest::qWaitFor([&] {
        const QStringList windows = Desktop::visibleWindows(m_process.processId());
        return !windows.isEmpty() && windows.contains(Desktop::activeWindow());
    }, timeoutMs);
}
