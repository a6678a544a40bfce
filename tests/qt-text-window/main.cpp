// A Qt 6 window with one plain-text editor, a selection in it and the keyboard focus:
// the Qt counterpart of tests/support/gtk_text_window.py, with the same arguments.
//   vantel-qt-text-window TEXT_FILE SELECTION [OCCURRENCE]
#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QTextStream>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 3)
        return 2;
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly))
        return 2;
    const QString text = QString::fromUtf8(file.readAll());
    const QString selection = QString::fromUtf8(argv[2]);
    const int occurrence = argc > 3 ? QByteArray(argv[3]).toInt() : 1;

    QPlainTextEdit editor;
    editor.setWindowTitle(QStringLiteral("Capture test (Qt)"));
    editor.setPlainText(text);
    if (!selection.isEmpty()) {
        qsizetype start = -1;
        for (int n = 0; n < occurrence; ++n)
            start = text.indexOf(selection, start + 1);
        if (start < 0)
            return 2;
        QTextCursor cursor(editor.document());
        cursor.setPosition(int(start));
        cursor.setPosition(int(start + selection.size()), QTextCursor::KeepAnchor);
        editor.setTextCursor(cursor);
    }
    editor.resize(640, 360);
    editor.show();
    editor.activateWindow();
    editor.setFocus();
    QTextStream(stdout) << "ready\n" << Qt::flush;
    return app.exec();
}
