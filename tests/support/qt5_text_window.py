#!/usr/bin/python3
"""A Qt 5 window with one plain-text editor, a selection in it and the keyboard focus.

Usage: qt5_text_window.py TEXT_FILE SELECTION
Selects the first occurrence of SELECTION in the text read from TEXT_FILE (UTF-8);
an empty SELECTION selects nothing. Prints "ready" once the window is shown.
"""
import sys

from PyQt5.QtGui import QTextCursor
from PyQt5.QtWidgets import QApplication, QPlainTextEdit


def main():
    with open(sys.argv[1], encoding="utf-8") as file:
        text = file.read()
    selection = sys.argv[2]
    application = QApplication(sys.argv[:1])
    editor = QPlainTextEdit()
    editor.setWindowTitle("Capture test (Qt 5)")
    editor.setPlainText(text)
    if selection:
        # Qt counts UTF-16 units.
        start = len(text[:text.index(selection)].encode("utf-16-le")) // 2
        cursor = QTextCursor(editor.document())
        cursor.setPosition(start)
        cursor.setPosition(start + len(selection.encode("utf-16-le")) // 2, QTextCursor.KeepAnchor)
        editor.setTextCursor(cursor)
    editor.resize(640, 360)
    editor.show()
    editor.activateWindow()
    editor.setFocus()
    print("ready", flush=True)
    application.exec_()


if __name__ == "__main__":
    main()
