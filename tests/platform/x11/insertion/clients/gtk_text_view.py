#!/usr/bin/env python3
"""A GTK 3 text view that writes its whole text to OUT after every change.

Usage: gtk_text_view.py OUT [SELECTED]  -- with SELECTED, the view starts
holding that text, all of it selected. OUT appears once the view has the
keyboard focus; OUT.window names its X window before it shows.
"""
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import GdkX11, GLib, Gtk  # noqa: E402,F401  (GdkX11: the window's X id)


def write(path, text):
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8", newline="") as f:
        f.write(text)
    os.replace(tmp, path)


def save(buffer, path):
    start, end = buffer.get_bounds()
    write(path, buffer.get_text(start, end, True))


class Saver:
    """Writes the buffer once the keys already queued are handled, so a fast
    typist (the test) is not slowed down by a write per key."""

    def __init__(self, buffer, path):
        self.buffer, self.path, self.pending = buffer, path, False

    def changed(self, _buffer):
        if not self.pending:
            self.pending = True
            GLib.idle_add(self.flush, priority=GLib.PRIORITY_LOW)

    def flush(self):
        self.pending = False
        save(self.buffer, self.path)
        return False


def main():
    out = sys.argv[1]
    window = Gtk.Window(title="gtk-view")
    window.set_default_size(400, 300)
    view = Gtk.TextView()
    buffer = view.get_buffer()
    if len(sys.argv) > 2:
        buffer.set_text(sys.argv[2])
        buffer.select_range(buffer.get_start_iter(), buffer.get_end_iter())
    saver = Saver(buffer, out)
    buffer.connect("changed", saver.changed)
    # The file appears once the view has the keyboard focus: keys sent from
    # then on reach it.
    view.connect("focus-in-event", lambda *_: save(buffer, out) and False)
    # Scrolled, so a megabyte of text never asks for a window taller than X
    # allows (GTK then fails on the server's refusal and the view dies).
    scrolled = Gtk.ScrolledWindow()
    scrolled.add(view)
    window.add(scrolled)
    window.connect("destroy", Gtk.main_quit)
    window.realize()
    write(out + ".window", str(window.get_window().get_xid()))
    window.show_all()
    view.grab_focus()
    Gtk.main()


main()
