#!/usr/bin/python3
"""A GTK 3 window with one text view, a selection in it and the keyboard focus.

Usage: gtk_text_window.py TEXT_FILE SELECTION [OCCURRENCE [WIDGETS [primary]]]
Selects the OCCURRENCE-th (1-based, default 1) occurrence of SELECTION in the text
read from TEXT_FILE (UTF-8); an empty SELECTION selects nothing. WIDGETS buttons
(default 0) stand beside the text view, for an accessibility tree as large as an
editor's. With "primary" the selection is made once the window shows, so the window
owns the PRIMARY selection, as after a selection by hand. Prints "key NAME" for each
key press the window receives.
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
    widgets = int(sys.argv[4]) if len(sys.argv) > 4 else 0
    own_primary = len(sys.argv) > 5 and sys.argv[5] == "primary"

    window = Gtk.Window(title="Capture test (GTK)")
    window.set_default_size(640, 360)
    window.connect("destroy", Gtk.main_quit)
    window.connect("key-press-event", report_key)
    view = Gtk.TextView()
    view.set_wrap_mode(Gtk.WrapMode.WORD)
    buffer = view.get_buffer()
    buffer.set_text(text)

    def select():
        start = nth_index(text, selection, occurrence)  # code points, as GTK counts
        buffer.select_range(buffer.get_iter_at_offset(start),
                            buffer.get_iter_at_offset(start + len(selection)))

    if selection and not own_primary:
        select()
    scrolled = Gtk.ScrolledWindow()
    scrolled.add(view)
    if widgets:
        # Before the text view in the tree, as an editor's menus and toolbars are.
        grid = Gtk.Grid()
        for n in range(widgets):
            grid.attach(Gtk.Button(label=f"Button {n}"), n % 20, n // 20, 1, 1)
        panel = Gtk.ScrolledWindow()
        panel.add(grid)
        box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
        box.pack_start(panel, True, True, 0)
        box.pack_start(scrolled, True, True, 0)
        window.add(box)
    else:
        window.add(scrolled)
    window.show_all()
    if selection and own_primary:
        select()
    view.grab_focus()
    window.present()
    print("ready", flush=True)
    Gtk.main()


if __name__ == "__main__":
    main()
