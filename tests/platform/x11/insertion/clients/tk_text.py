#!/usr/bin/env python3
"""A Tk text widget that writes its whole text to OUT after every change.

Usage: tk_text.py OUT  -- OUT appears once the widget has the keyboard focus.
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

    def save(_event=None):
        pending.clear()
        content = text.get("1.0", "end-1c")
        tmp = out + ".tmp"
        with open(tmp, "w", encoding="utf-8", errors="surrogatepass", newline="") as f:
            f.write(content)
        os.replace(tmp, out)

    text.bind("<<Modified>>", changed)
    # The file appears once the widget has the keyboard focus.
    text.bind("<FocusIn>", lambda _e: save() if not os.path.exists(out) else None)
    text.focus_force()
    root.mainloop()


main()
