#!/usr/bin/python3
"""A GTK text window standing in for the program the user dictates into. It keeps the file named
on the command line equal to its text (rewritten whole on every change), and takes commands on
standard input, one a line:

    set TEXT        replace the whole text
    select WORD     select the first WORD in the text

    text_window.py <text file> <window title>
"""
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

out_path, title = sys.argv[1], sys.argv[2]
window = Gtk.Window(title=title)
window.set_default_size(500, 300)
view = Gtk.TextView()
buffer = view.get_buffer()
window.add(view)


def save(*_):
    text = buffer.get_text(buffer.get_start_iter(), buffer.get_end_iter(), True)
    with open(out_path + ".part", "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(out_path + ".part", out_path)


def command(source, _condition):
    line = source.readline()
    if not line:
        Gtk.main_quit()
        return False
    verb, _, argument = line.rstrip("\n").partition(" ")
    if verb == "set":
        buffer.set_text(argument)
        buffer.place_cursor(buffer.get_end_iter())
    elif verb == "select":
        found = buffer.get_start_iter().forward_search(argument, 0, None)
        if found:
            buffer.select_range(found[0], found[1])
    save()
    print("ok", verb, flush=True)
    return True


buffer.connect("changed", save)
save()
GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, command)
window.connect("destroy", Gtk.main_quit)
window.show_all()
view.grab_focus()
Gtk.main()
