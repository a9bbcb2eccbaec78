#!/usr/bin/python3
"""History page rendering in WebKitGTK, the engine the program's windows use.

Loads the built pages into a WebKitWebView of the main window's size, answers the page's
commands through the same script-message bridge the program uses, and measures:
  - the time from the answer of list_history (200 rows) until the rows in view are laid out,
    the list filling the window down to its bottom, on each of several openings of the page
    (reference: at most 50 ms), and on how many openings they were not there yet at the first
    frame after the answer (a frame late, whatever the load); and until all 200 rows are in
    the page, the rows below the view included;
  - with those rows shown, the time from a keystroke in the search field until the next frame
    (reference: one frame, about 16.7 ms).
Prints the figures and asserts nothing.

    history_render.py <built pages folder> [openings (default 10)]
"""
import json
import mimetypes
import os
import statistics
import sys
import time

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import Gio, GLib, Gtk, WebKit2  # noqa: E402

DIST = os.path.realpath(sys.argv[1])
OPENINGS = int(sys.argv[2]) if len(sys.argv) > 2 else 10
SCHEME = "vornask-bench"
TEXTS = [
    "明天下午四点开会，记得带上季度报表。",
    "把这段话翻译成英文，语气正式一点，适合发给客户的邮件开头。",
    "好的，收到。",
    "我们今天先把登录页面的布局改一下，按钮放到右下角，然后颜色跟主题走，深色模式下不要太亮。",
]
APPS = ["wechat", "code", "firefox-esr", "gnome-terminal-server", "obsidian", ""]
NOW = int(time.time() * 1000)
ROWS = [
    {
        "id": 500 - i,
        "createdAt": NOW - i * 47 * 60 * 1000,
        "mode": "command" if i % 5 == 3 else "dictation",
        "appExe": APPS[i % len(APPS)],
        "rawText": "嗯那个" + TEXTS[i % len(TEXTS)],
        "finalText": TEXTS[i % len(TEXTS)],
        "selection": "",
        "audioMs": 2300 + i,
        "sttMs": 640,
        "llmMs": 0 if i % 3 == 0 else 1180,
        "status": "ok",
        "error": "",
    }
    for i in range(200)
]
SETTINGS = {
    "stt": {"provider": "custom", "protocol": "stream", "finalPass": False, "language": "", "hotwords": "",
            "timeoutSecs": 30, "channels": {"custom": {"baseUrl": "http://127.0.0.1:9/v1", "apiKey": "",
                                                      "model": "", "protocol": "http"}}},
    "llm": {"enabled": True, "provider": "builtin", "baseUrl": "", "apiKey": "", "model": "", "temperature": 0.3,
            "timeoutSecs": 20, "extraBody": "", "dictationPrompt": "", "commandPrompt": ""},
    "hotkeys": {"dictation": "RAlt", "command": "RCtrl", "tapToLock": True, "escCancel": True},
    "insert": {"method": "paste", "applyMode": "auto", "restoreClipboard": True, "restoreDelayMs": 400},
    "general": {"inputDevice": "", "sounds": True, "maxRecordSecs": 300, "minRecordMs": 300, "historyLimit": 1000},
    "appearance": {"theme": "light", "markColor": "#ff8a3d", "markEffect": "fade", "showDiff": True},
    "rules": [],
}
ANSWERS = {
    "get_settings": SETTINGS,
    "account_status": {"server": "", "loggedIn": True, "email": "ada@example.com",
                       "services": {"stt": True, "llm": True}, "version": 1},
    "app_info": {"version": "bench", "dataDir": "/tmp", "elevated": False},
    "history_stats": {"count": 37, "chars": 4821, "audioMs": 412000},
}

# Runs before the page: the shell's identity, and the probes the benchmark reads.
PRELUDE = """
window.__vornask = { label: "main", platform: "linux" };
window.__benchAnswer = function (id, json) {
  const t0 = performance.now();
  window.__vornaskResolve(id, true, json);
  let frames = 0, view = -1, late = false;
  const wait = () => {
    frames += 1;
    const rows = document.querySelectorAll(".h-item");
    // the rows laid out reach the window's bottom edge (asking where the last one ends lays
    // out all before it), or the list has no more rows to show
    if (view < 0 && rows.length > 0 &&
        (rows.length >= 200 || rows[rows.length - 1].getBoundingClientRect().bottom >= window.innerHeight)) {
      view = performance.now() - t0;
      late = frames > 1;
    }
    if (rows.length >= 200) {
      document.body.getBoundingClientRect();
      window.webkit.messageHandlers.bench.postMessage(
        JSON.stringify({ kind: "rows", view, ms: performance.now() - t0, late }));
    } else requestAnimationFrame(wait);
  };
  requestAnimationFrame(wait);
};
window.__benchType = function (text) {
  const input = document.querySelector(".search-box input");
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
  const t0 = performance.now();
  setter.call(input, text);
  input.dispatchEvent(new Event("input", { bubbles: true }));
  requestAnimationFrame(() => {
    document.body.getBoundingClientRect();
    window.webkit.messageHandlers.bench.postMessage(JSON.stringify({ kind: "key", ms: performance.now() - t0 }));
  });
};
"""


class Bench:
    def __init__(self):
        self.view_ms = []
        self.rows_ms = []
        self.late = 0
        self.key_ms = []
        self.phase = "rows"
        context = WebKit2.WebContext.get_default()
        context.register_uri_scheme(SCHEME, self.serve)
        context.get_security_manager().register_uri_scheme_as_secure(SCHEME)
        manager = WebKit2.UserContentManager()
        manager.add_script(WebKit2.UserScript(PRELUDE, WebKit2.UserContentInjectedFrames.TOP_FRAME,
                                              WebKit2.UserScriptInjectionTime.START, None, None))
        for name, handler in (("vornask", self.on_command), ("bench", self.on_figure)):
            manager.connect(f"script-message-received::{name}", handler)
            manager.register_script_message_handler(name)
        self.view = WebKit2.WebView.new_with_user_content_manager(manager)
        window = Gtk.Window(default_width=1000, default_height=700)
        window.add(self.view)
        window.show_all()
        self.view.load_uri(f"{SCHEME}:///index.html")
        GLib.timeout_add_seconds(120, self.give_up)

    def serve(self, request):
        rel = request.get_path().lstrip("/") or "index.html"
        path = os.path.realpath(os.path.join(DIST, rel))
        if not path.startswith(DIST + os.sep) or not os.path.isfile(path):
            request.finish_error(GLib.Error("not found"))
            return
        with open(path, "rb") as f:
            data = f.read()
        kind = mimetypes.guess_type(path)[0] or "application/octet-stream"
        stream = Gio.MemoryInputStream.new_from_bytes(GLib.Bytes.new(data))
        request.finish(stream, len(data), kind)

    def js(self, code):
        self.view.evaluate_javascript(code, -1, None, None, None, None, None)

    def answer(self, msg_id, value):
        self.js(f"window.__vornaskResolve({msg_id}, true, {json.dumps(json.dumps(value))})")

    def on_command(self, _manager, result):
        message = json.loads(result.get_js_value().to_string())
        cmd, msg_id = message["cmd"], message["id"]
        if cmd == "list_history":
            query = message["args"]["query"]
            rows = [r for r in ROWS if query in r["finalText"]] if query else ROWS
            if self.phase == "rows":
                self.js(f"window.__benchAnswer({msg_id}, {json.dumps(json.dumps(rows))})")
            else:
                self.answer(msg_id, rows)
        else:
            self.answer(msg_id, ANSWERS.get(cmd))

    def on_figure(self, _manager, result):
        figure = json.loads(result.get_js_value().to_string())
        if figure["kind"] == "rows":
            self.view_ms.append(figure["view"])
            self.rows_ms.append(figure["ms"])
            self.late += figure["late"]
            if len(self.rows_ms) < OPENINGS:
                # open another page and come back: the history page mounts afresh and loads again
                self.js("document.querySelectorAll('.nav-item')[1].click();"
                        "setTimeout(() => document.querySelectorAll('.nav-item')[0].click(), 50);")
            else:
                self.phase = "keys"
                self.type_next()
        else:
            self.key_ms.append(figure["ms"])
            self.type_next()

    def type_next(self):
        typed = "明天下午四点开会，记得带上季度报表"
        n = len(self.key_ms)
        if n >= len(typed):
            self.report()
            return
        # a keystroke every 60 ms, faster than the search waits (150 ms): only the field changes
        GLib.timeout_add(60, lambda: self.js(f"window.__benchType({json.dumps(typed[: n + 1])})") and False)

    def report(self):
        print(f"load average while measuring: {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
        print(f"history page, the rows in view laid out after the list of 200 arrives ({OPENINGS} openings):")
        print("  " + " ".join(f"{ms:.1f}" for ms in self.view_ms) + " ms")
        print(f"  median {statistics.median(self.view_ms):.1f} ms, worst {max(self.view_ms):.1f} ms"
              f"  (reference: at most 50 ms)")
        print(f"  rows not there yet at the first frame after the answer: {self.late} of {len(self.view_ms)} openings")
        print("all 200 rows in the page, those below the view included:")
        print(f"  median {statistics.median(self.rows_ms):.1f} ms, worst {max(self.rows_ms):.1f} ms")
        print(f"typing in the search field with 200 rows shown ({len(self.key_ms)} keystrokes):")
        print(f"  keystroke to next frame: median {statistics.median(self.key_ms):.1f} ms,"
              f" worst {max(self.key_ms):.1f} ms  (reference: one frame, 16.7 ms)")
        Gtk.main_quit()

    def give_up(self):
        print("the page did not finish within 120 s", file=sys.stderr)
        Gtk.main_quit()
        sys.exit(1)


Bench()
Gtk.main()
