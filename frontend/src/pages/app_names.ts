import type { HistoryEntry, RunningApp } from "../types";

/**
 * Display names of well-known programs, keyed by executable name in lower case. The Windows
 * names come first; the Linux names of the same programs (the basename of their executable)
 * follow, so labels, search by display name and the picker work on both desktops.
 */
export const APP_NAMES: ReadonlyMap<string, string> = new Map([
  ["wechat.exe", "微信"],
  ["weixin.exe", "微信"],
  ["qq.exe", "QQ"],
  ["dingtalk.exe", "钉钉"],
  ["feishu.exe", "飞书"],
  ["lark.exe", "飞书"],
  ["telegram.exe", "Telegram"],
  ["code.exe", "VS Code"],
  ["cursor.exe", "Cursor"],
  ["idea64.exe", "IntelliJ IDEA"],
  ["pycharm64.exe", "PyCharm"],
  ["windowsterminal.exe", "终端"],
  ["pwsh.exe", "PowerShell"],
  ["powershell.exe", "PowerShell"],
  ["cmd.exe", "命令提示符"],
  ["winword.exe", "Word"],
  ["excel.exe", "Excel"],
  ["outlook.exe", "Outlook"],
  ["olk.exe", "Outlook"],
  ["wps.exe", "WPS"],
  ["notepad.exe", "记事本"],
  ["chrome.exe", "Chrome"],
  ["msedge.exe", "Edge"],
  ["firefox.exe", "Firefox"],
  ["notion.exe", "Notion"],
  ["obsidian.exe", "Obsidian"],
  ["wxwork.exe", "企业微信"],
  ["tim.exe", "TIM"],
  ["slack.exe", "Slack"],
  ["discord.exe", "Discord"],
  ["ms-teams.exe", "Teams"],
  ["teams.exe", "Teams"],
  ["foxmail.exe", "Foxmail"],
  ["thunderbird.exe", "Thunderbird"],
  ["et.exe", "WPS 表格"],
  ["wpp.exe", "WPS 演示"],
  ["powerpnt.exe", "PowerPoint"],
  ["onenote.exe", "OneNote"],
  ["typora.exe", "Typora"],
  ["notepad++.exe", "Notepad++"],
  ["sublime_text.exe", "Sublime Text"],
  ["windsurf.exe", "Windsurf"],
  ["trae.exe", "Trae"],
  ["devenv.exe", "Visual Studio"],
  ["webstorm64.exe", "WebStorm"],
  ["goland64.exe", "GoLand"],
  ["clion64.exe", "CLion"],
  ["rider64.exe", "Rider"],
  ["studio64.exe", "Android Studio"],
  ["explorer.exe", "文件资源管理器"],
  ["zorvik.exe", "Vornask"],
  ["vornask.exe", "Vornask"],
  // Linux
  ["wechat", "微信"],
  ["weixin", "微信"],
  ["qq", "QQ"],
  ["dingtalk", "钉钉"],
  ["feishu", "飞书"],
  ["bytedance-feishu", "飞书"],
  ["lark", "飞书"],
  ["telegram", "Telegram"],
  ["telegram-desktop", "Telegram"],
  ["code", "VS Code"],
  ["code-oss", "VS Code"],
  ["cursor", "Cursor"],
  ["idea", "IntelliJ IDEA"],
  ["pycharm", "PyCharm"],
  ["gnome-terminal-server", "终端"],
  ["konsole", "终端"],
  ["xfce4-terminal", "终端"],
  ["pwsh", "PowerShell"],
  ["wps", "WPS"],
  ["et", "WPS 表格"],
  ["wpp", "WPS 演示"],
  ["chrome", "Chrome"],
  ["google-chrome", "Chrome"],
  ["msedge", "Edge"],
  ["firefox", "Firefox"],
  ["firefox-esr", "Firefox"],
  ["obsidian", "Obsidian"],
  ["slack", "Slack"],
  ["discord", "Discord"],
  ["thunderbird", "Thunderbird"],
  ["typora", "Typora"],
  ["sublime_text", "Sublime Text"],
  ["windsurf", "Windsurf"],
  ["trae", "Trae"],
  ["webstorm", "WebStorm"],
  ["goland", "GoLand"],
  ["clion", "CLion"],
  ["rider", "Rider"],
  ["studio", "Android Studio"],
  ["zorvik", "Vornask"],
  ["vornask", "Vornask"],
]);

/** The program's own executables, which are never offered as programs to match. */
export const OWN_EXECUTABLES: readonly string[] = ["zorvik.exe", "vornask.exe", "zorvik", "vornask"];

/** The name a user knows a program by. */
export function app_label(exe: string): string {
  return APP_NAMES.get(exe.toLowerCase()) ?? exe.replace(/\.exe$/i, "");
}

/** The executables whose display name contains the search text. */
export function app_names_matching(search: string): string[] {
  const needle = search.trim().toLowerCase();
  if (needle === "") return [];
  const found: string[] = [];
  for (const [exe, label] of APP_NAMES) if (label.toLowerCase().includes(needle)) found.push(exe);
  return found;
}

const SEPARATORS = /[,;，；、\r\n]/;

export function split_apps(text: string): string[] {
  return text
    .split(SEPARATORS)
    .map((name) => name.trim())
    .filter((name) => name !== "");
}

/**
 * An executable name from what the user typed. On Windows a bare name gets ".exe"; on other
 * desktops programs are named without an extension, so the name stays as typed.
 */
export function normalize_exe(text: string, windows: boolean): string {
  const name = text.trim();
  if (name === "" || !windows || /\.exe$/i.test(name)) return name;
  return `${name}.exe`;
}

export function is_own_executable(exe: string): boolean {
  const lower = exe.toLowerCase();
  return OWN_EXECUTABLES.includes(lower);
}

/** The programs dictated into lately, most recent first, each once. */
export function recent_apps(history: readonly HistoryEntry[]): string[] {
  const seen = new Set<string>();
  const out: string[] = [];
  for (const entry of history) {
    const exe = (entry.appExe ?? "").trim();
    if (exe === "" || is_own_executable(exe)) continue;
    const key = exe.toLowerCase();
    if (seen.has(key)) continue;
    seen.add(key);
    out.push(exe);
  }
  return out;
}

export type CandidateGroup = "正在运行" | "最近用过";

export interface Candidate {
  exe: string;
  title: string;
  group: CandidateGroup;
}

function contains_name(chips: readonly string[], name: string): boolean {
  const lower = name.toLowerCase();
  return chips.some((chip) => chip.toLowerCase() === lower);
}

function passes(filter: string, texts: readonly string[]): boolean {
  return filter === "" || texts.some((t) => t.toLowerCase().includes(filter));
}

/** The entries of the picker's list for the typed text. */
export function picker_candidates(
  chips: readonly string[],
  running: readonly RunningApp[],
  recent: readonly string[],
  typed: string,
): Candidate[] {
  const filter = typed.trim().toLowerCase();
  const out: Candidate[] = [];
  for (const app of running) {
    if (contains_name(chips, app.exe)) continue;
    if (!passes(filter, [app.exe, app_label(app.exe), app.title])) continue;
    out.push({ exe: app.exe, title: app.title, group: "正在运行" });
  }
  for (const exe of recent) {
    if (contains_name(chips, exe)) continue;
    if (running.some((app) => app.exe.toLowerCase() === exe.toLowerCase())) continue;
    if (!passes(filter, [exe, app_label(exe)])) continue;
    out.push({ exe, title: "", group: "最近用过" });
  }
  return out;
}

/** The program list after adding a typed name, or null when nothing changes. */
export function add_app(chips: readonly string[], text: string, windows: boolean): string | null {
  const name = normalize_exe(text, windows);
  if (name === "" || contains_name(chips, name)) return null;
  return [...chips, name].join(", ");
}

/** The program list without every chip spelled exactly like the one removed. */
export function remove_app(chips: readonly string[], name: string): string {
  return chips.filter((chip) => chip !== name).join(", ");
}

/** Where a typed separator ends a name: the text before it, or null while typing on. */
export function text_before_separator(text: string): string | null {
  const last = text.slice(-1);
  return last !== "" && /[,，;；、]/.test(last) ? text.slice(0, -1) : null;
}

/** The next highlighted entry for Down (+1) or Up (-1); -1 is none. */
export function move_active(index: number, count: number, direction: 1 | -1): number {
  if (count === 0) return index;
  if (direction === 1) return (index + 1) % count;
  return index <= 0 ? count - 1 : index - 1;
}

export interface Placement {
  upward: boolean;
  maxHeight: number;
}

/** Which way the list opens, given the chip box's edges and the window's height. */
export function picker_placement(top: number, bottom: number, windowHeight: number): Placement {
  const below = windowHeight - bottom - 12;
  const above = top - 12;
  const upward = below < 280 && above > below;
  return { upward, maxHeight: Math.max(120, Math.min(280, upward ? above : below)) };
}
