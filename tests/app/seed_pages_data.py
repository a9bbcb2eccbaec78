#!/usr/bin/python3
"""Writes the data the pages test of the real program starts from: settings.json with a custom
speech service at the given address and 30 rules, and history.db with 500 rows, one of which
holds the word the test searches for.

    seed_pages_data.py <data folder> <speech service base address>
"""
import json
import os
import sqlite3
import sys
import time

folder, base_url = sys.argv[1], sys.argv[2]
os.makedirs(folder, mode=0o700, exist_ok=True)

RULE_KINDS = [
    ("聊天", "wechat, qq, dingtalk", "语气口语自然，句子简短"),
    ("写代码", "code, cursor", ""),
    ("邮件", "thunderbird", "正式一些"),
    ("笔记", "obsidian", ""),
    ("终端", "gnome-terminal-server, xterm", ""),
]
rules = []
for i in range(30):
    name, apps, style = RULE_KINDS[i % 5]
    rules.append({"name": f"{name} {i + 1}", "apps": apps, "style": style,
                  "polish": ["inherit", "on", "off"][i % 3], "method": ["inherit", "paste", "type"][i % 3]})

settings = {
    "stt": {"provider": "custom", "protocol": "stream", "finalPass": False, "language": "", "hotwords": "",
            "timeoutSecs": 30,
            "channels": {"custom": {"baseUrl": base_url, "apiKey": "", "model": "", "protocol": "http"}}},
    "llm": {"enabled": False, "provider": "builtin", "baseUrl": "", "apiKey": "", "model": "", "temperature": 0.3,
            "timeoutSecs": 20, "extraBody": "", "dictationPrompt": "", "commandPrompt": ""},
    "hotkeys": {"dictation": "RAlt", "command": "RCtrl", "tapToLock": True, "escCancel": True},
    "insert": {"method": "paste", "applyMode": "auto", "restoreClipboard": True, "restoreDelayMs": 400},
    "general": {"inputDevice": "", "sounds": False, "maxRecordSecs": 300, "minRecordMs": 300, "historyLimit": 1000},
    "appearance": {"theme": "light", "markColor": "#ff8a3d", "markEffect": "fade", "showDiff": True},
    "rules": rules,
}
with open(os.path.join(folder, "settings.json"), "w", encoding="utf-8") as f:
    json.dump(settings, f, ensure_ascii=False, indent=2)

TEXTS = [
    "明天下午四点开会，记得带上季度报表。",
    "把这段话翻译成英文，语气正式一点，适合发给客户的邮件开头。",
    "好的，收到。",
    "我们今天先把登录页面的布局改一下，按钮放到右下角，然后颜色跟主题走。",
]
APPS = ["wechat", "code", "firefox-esr", "gnome-terminal-server", "obsidian", ""]
db = sqlite3.connect(os.path.join(folder, "history.db"))
db.executescript("""
CREATE TABLE IF NOT EXISTS history (
    id INTEGER PRIMARY KEY AUTOINCREMENT, created_at INTEGER NOT NULL, mode TEXT NOT NULL,
    app_exe TEXT NOT NULL DEFAULT '', raw_text TEXT NOT NULL DEFAULT '', final_text TEXT NOT NULL DEFAULT '',
    selection TEXT NOT NULL DEFAULT '', audio_ms INTEGER NOT NULL DEFAULT 0, stt_ms INTEGER NOT NULL DEFAULT 0,
    llm_ms INTEGER NOT NULL DEFAULT 0, status TEXT NOT NULL, error TEXT NOT NULL DEFAULT '');
""")
now = int(time.time() * 1000)
rows = []
for i in range(500):
    text = TEXTS[i % len(TEXTS)]
    if i == 321:
        text = "座头鲸 humpback-417 出现在第三张幻灯片上。"
    rows.append((now - (500 - i) * 37 * 60 * 1000, "command" if i % 5 == 3 else "dictation", APPS[i % len(APPS)],
                 "嗯那个" + text, text, "", 2300 + i, 640, 0 if i % 3 else 1180, "ok", ""))
db.executemany("INSERT INTO history (created_at, mode, app_exe, raw_text, final_text, selection, audio_ms, "
               "stt_ms, llm_ms, status, error) VALUES (?,?,?,?,?,?,?,?,?,?,?)", rows)
db.commit()
db.close()
