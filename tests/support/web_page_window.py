#!/usr/bin/python3
"""A WebKitGTK view showing a small page with a selection in it and the keyboard focus.

Usage: web_page_window.py MODE
MODE is "word" (a word in a paragraph), "span" (from the middle of the first
paragraph, across a link, into the second), "textarea" (a word in a text area) or
"long" (the span, after 300 paragraphs with links).
Prints "ready" once the page is loaded and the selection made.
"""
import os
import sys

# The web process's sandbox needs user namespaces, which containers and CI runners
# (running as root) often lack; the page is our own, loaded without network.
os.environ.setdefault("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1")

import gi  # noqa: E402

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import Gtk, WebKit2  # noqa: E402

PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Capture page</title></head><body>
<h1>Cells</h1>
%s
<p id="first">The cell is the basic unit of life. The mitochondria is the <a href="#cell">powerhouse</a> of the cell. It makes energy.</p>
<p id="second">Ribosomes build proteins. They read messenger RNA. Nothing else here.</p>
<textarea id="notes" rows="4" cols="40">Notes first. The nucleus holds the genome. Last line.</textarea>
</body></html>"""
FILLER = '<p>Filler %d says <a href="#">something</a> about nothing. Then it ends.</p>\n'


# The document takes the focus as a click into the page gives it; then the selection.
FOCUS_PAGE = "document.body.tabIndex = -1; document.body.focus();"
SELECT = {
    "word": FOCUS_PAGE + """
        const text = document.getElementById('first').firstChild;
        const at = text.data.indexOf('mitochondria');
        getSelection().setBaseAndExtent(text, at, text, at + 'mitochondria'.length);""",
    "span": FOCUS_PAGE + """
        const start = document.getElementById('first').firstChild;
        const end = document.getElementById('second').firstChild;
        getSelection().setBaseAndExtent(start, start.data.lastIndexOf('the '),
                                        end, end.data.indexOf(' They'));""",
    "long": None,  # the span, scrolled into view
    "textarea": """
        const notes = document.getElementById('notes');
        notes.focus();
        const at = notes.value.indexOf('nucleus');
        notes.setSelectionRange(at, at + 'nucleus'.length);""",
}


def main():
    mode = sys.argv[1]
    script = SELECT[mode] or SELECT["span"] + "start.parentNode.scrollIntoView();"
    filler = "".join(FILLER % n for n in range(300)) if mode == "long" else ""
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
            view.evaluate_javascript(script, -1, None, None, None, selected)

    view.connect("load-changed", loaded)
    view.load_html(PAGE % filler, "file:///capture-page.html")
    window.show_all()
    window.present()
    Gtk.main()


if __name__ == "__main__":
    main()
