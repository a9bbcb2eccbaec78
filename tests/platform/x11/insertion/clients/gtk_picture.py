#!/usr/bin/env python3
"""A GTK 3 program that copies a picture, as an image viewer's "copy" does.

Usage: gtk_picture.py OUT WIDTH HEIGHT [GRAIN]  -- puts a WIDTH x HEIGHT
picture on the clipboard with Gtk.Clipboard.set_image, so GTK offers it in
every format gdk-pixbuf can write and encodes each one when it is asked for.
The picture is a vertical gradient with a deterministic grain of GRAIN levels
(0 to 256, default 64): the more grain, the larger its PNG. OUT.window names
the program's X window before it shows; OUT appears once the clipboard is the
program's, holding "WIDTHxHEIGHT".
"""
import os
import random
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import Gdk, GdkPixbuf, GdkX11, GLib, Gtk  # noqa: E402,F401  (GdkX11: the window's X id)


def write(path, text):
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)


def picture(width, height, grain):
    row_bytes = width * 3
    noise = random.Random(width * 65536 + height).randbytes(row_bytes * height)
    if grain < 256:
        noise = noise.translate(bytes(v % max(grain, 1) for v in range(256)))
    # Each row's grain shifted by the row's level of the gradient.
    shifts = [bytes((level + v) & 255 for v in range(256)) for level in range(256)]
    rows = (noise[y * row_bytes:(y + 1) * row_bytes].translate(shifts[y * 255 // max(height - 1, 1)])
            for y in range(height))
    data = GLib.Bytes.new(b"".join(rows))
    return GdkPixbuf.Pixbuf.new_from_bytes(data, GdkPixbuf.Colorspace.RGB, False, 8, width, height, row_bytes)


def main():
    out, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    grain = int(sys.argv[4]) if len(sys.argv) > 4 else 64
    window = Gtk.Window(title="gtk-picture")
    window.set_default_size(320, 200)
    window.add(Gtk.Label(label=f"{width}x{height}"))
    window.connect("destroy", Gtk.main_quit)
    window.realize()
    write(out + ".window", str(window.get_window().get_xid()))
    window.show_all()

    clipboard = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)
    clipboard.set_image(picture(width, height, grain))
    # A round trip through the X server to ourselves: the clipboard is ours
    # once it answers.
    if not clipboard.wait_is_image_available():
        sys.exit("the clipboard did not take the picture")
    write(out, f"{width}x{height}")
    Gtk.main()


main()
