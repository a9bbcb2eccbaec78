#!/usr/bin/env python3
"""A GTK 3 text view that writes its whole text to OUT after every change.

Usage: gtk_text_view.py OUT [SELECTED]  -- with SELECTED, the view starts
holding that text, all of it selected.
"""
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402


def save(buffer, path):
    start, end = buffer.get_bounds()
    text = buffer.get_text(start, end, True)
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8", newline="") as f:
        f.write(text)
    os.replace(tmp, path)


def main():
    out = sys.argv[1]
    window = Gtk.Window(title="gtk-view")
    window.set_default_size(400, 300)
    view = Gtk.TextView()
    buffer = view.get_buffer()
    if len(sys.argv) > 2:
        buffer.set_text(sys.argv[2])
        buffer.select_range(buffer.get_start_iter(), buffer.get_end_iter())
    buffer.connect("changed", lambda b: save(b, out))
    save(buffer, out)
    window.add(view)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    view.grab_focus()
    Gtk.main()


main()
