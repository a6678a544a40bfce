#!/usr/bin/python3
"""A GTK 4 window with one text view, a selection in it and the keyboard focus.

Usage: gtk4_text_window.py TEXT_FILE SELECTION
Selects the first occurrence of SELECTION in the text read from TEXT_FILE (UTF-8);
an empty SELECTION selects nothing.
Prints "ready" once the window is shown.
"""
import sys

import gi

gi.require_version("Gtk", "4.0")
from gi.repository import Gtk  # noqa: E402


def activate(application, text, selection):
    window = Gtk.ApplicationWindow(application=application, title="Capture test (GTK 4)")
    window.set_default_size(640, 360)
    view = Gtk.TextView()
    view.set_wrap_mode(Gtk.WrapMode.WORD)
    buffer = view.get_buffer()
    buffer.set_text(text)
    if selection:
        start = text.index(selection)  # code points, as GTK counts
        buffer.select_range(buffer.get_iter_at_offset(start),
                            buffer.get_iter_at_offset(start + len(selection)))
    scrolled = Gtk.ScrolledWindow()
    scrolled.set_child(view)
    window.set_child(scrolled)
    window.present()
    view.grab_focus()
    print("ready", flush=True)


def main():
    with open(sys.argv[1], encoding="utf-8") as file:
        text = file.read()
    application = Gtk.Application()
    application.connect("activate", lambda app: activate(app, text, sys.argv[2]))
    application.run([])


if __name__ == "__main__":
    main()
