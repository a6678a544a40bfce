#!/usr/bin/python3
"""A GTK 3 window with one text view, a selection in it and the keyboard focus.

Usage: gtk_text_window.py TEXT_FILE SELECTION [OCCURRENCE]
Selects the OCCURRENCE-th (1-based, default 1) occurrence of SELECTION in the text
read from TEXT_FILE (UTF-8); an empty SELECTION selects nothing. Prints "key NAME"
for each key press the window receives.
"""
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402


def nth_index(text, part, occurrence):
    index = -1
    for _ in range(occurrence):
        index = text.find(part, index + 1)
        if index < 0:
            sys.exit(f"selection {part!r} not found {occurrence} times")
    return index


def report_key(_window, event):
    print("key", Gdk.keyval_name(event.keyval), flush=True)
    return False  # the text view handles it as usual


def main():
    with open(sys.argv[1], encoding="utf-8") as file:
        text = file.read()
    selection = sys.argv[2]
    occurrence = int(sys.argv[3]) if len(sys.argv) > 3 else 1

    window = Gtk.Window(title="Capture test (GTK)")
    window.set_default_size(640, 360)
    window.connect("destroy", Gtk.main_quit)
    window.connect("key-press-event", report_key)
    view = Gtk.TextView()
    view.set_wrap_mode(Gtk.WrapMode.WORD)
    buffer = view.get_buffer()
    buffer.set_text(text)
    if selection:
        start = nth_index(text, selection, occurrence)  # code points, as GTK counts
        buffer.select_range(buffer.get_iter_at_offset(start),
                            buffer.get_iter_at_offset(start + len(selection)))
    scrolled = Gtk.ScrolledWindow()
    scrolled.add(view)
    window.add(scrolled)
    window.show_all()
    view.grab_focus()
    window.present()
    print("ready", flush=True)
    Gtk.main()


if __name__ == "__main__":
    main()
