#!/usr/bin/python3
"""A WebKitGTK view showing capture_page.html with a selection in it and the focus.

Usage: web_page_window.py MODE
MODE is one of the selections capture_page.html makes ("word", "span", "textarea",
"long"). Prints "ready" once the page is loaded and the selection made.
"""
import os
import pathlib
import sys

# The web process's sandbox needs user namespaces, which containers and CI runners
# (running as root) often lack; the page is our own, loaded without network.
os.environ.setdefault("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1")

import gi  # noqa: E402

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import Gtk, WebKit2  # noqa: E402

PAGE = pathlib.Path(__file__).resolve().parent / "capture_page.html"


def main():
    mode = sys.argv[1]
    window = Gtk.Window(title="Capture test (web page)")
    window.set_default_size(800, 500)
    window.connect("destroy", Gtk.main_quit)
    view = WebKit2.WebView()
    window.add(view)

    def selected(view, result):
        view.evaluate_javascript_finish(result)
        print("ready", flush=True)

    def loaded(view, event):
        if event == WebKit2.LoadEvent.FINISHED:
            view.grab_focus()
            view.evaluate_javascript(f"select({mode!r})", -1, None, None, None, selected)

    view.connect("load-changed", loaded)
    view.load_uri(PAGE.as_uri())
    window.show_all()
    window.present()
    Gtk.main()


if __name__ == "__main__":
    main()
