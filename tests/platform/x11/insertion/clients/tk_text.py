#!/usr/bin/env python3
"""A Tk text widget that writes its whole text to OUT after every change.

Usage: tk_text.py OUT  -- OUT appears once the widget has the keyboard focus;
OUT.window names an X window inside its top-level window before it shows.
"""
import os
import sys
import tkinter


def main():
    out = sys.argv[1]
    root = tkinter.Tk(className="tk-view")
    root.title("tk-view")
    text = tkinter.Text(root, width=60, height=20)
    text.pack()

    pending = []

    def changed(_event=None):
        # Written once the keys already queued are handled.
        text.edit_modified(False)
        if not pending:
            pending.append(root.after_idle(save))

    def write(path, content):
        tmp = path + ".tmp"
        with open(tmp, "w", encoding="utf-8", errors="surrogatepass", newline="") as f:
            f.write(content)
        os.replace(tmp, path)

    def save(_event=None):
        pending.clear()
        write(out, text.get("1.0", "end-1c"))

    text.bind("<<Modified>>", changed)
    # The file appears once the widget has the keyboard focus.
    text.bind("<FocusIn>", lambda _e: save() if not os.path.exists(out) else None)
    text.focus_force()
    # Tk wraps its top-level window in one of its own, which the window
    # manager manages; the id of the inner one is what Tk tells.
    write(out + ".window", str(root.winfo_id()))
    root.mainloop()


main()
