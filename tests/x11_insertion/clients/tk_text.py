#!/usr/bin/env python3
"""A Tk text widget that writes its whole text to OUT after every change.

Usage: tk_text.py OUT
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

    def save(_event=None):
        content = text.get("1.0", "end-1c")
        tmp = out + ".tmp"
        with open(tmp, "w", encoding="utf-8", errors="surrogatepass", newline="") as f:
            f.write(content)
        os.replace(tmp, out)
        text.edit_modified(False)

    text.bind("<<Modified>>", save)
    save()
    text.focus_force()
    root.mainloop()


main()
