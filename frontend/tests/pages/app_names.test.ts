import { describe, expect, it } from "vitest";
import {
  add_app,
  app_label,
  app_names_matching,
  move_active,
  normalize_exe,
  picker_candidates,
  picker_placement,
  recent_apps,
  remove_app,
  split_apps,
  text_before_separator,
} from "../../src/pages/app_names";
import { entry } from "./fixtures";

describe("program names", () => {
  it.each([
    ["WeChat.exe", "微信"],
    ["zorvik.exe", "Vornask"],
    ["Unknown.EXE", "Unknown"],
    ["wechat", "微信"],
    ["code", "VS Code"],
    ["gnome-terminal-server", "终端"],
    ["some-tool", "some-tool"],
  ])("label of %s", (exe, label) => {
    expect(app_label(exe)).toBe(label);
  });

  it("search by display name finds the Windows and the Linux names", () => {
    expect(app_names_matching(" 微信 ")).toEqual(["wechat.exe", "weixin.exe", "wxwork.exe", "wechat", "weixin"]);
    expect(app_names_matching("teams")).toEqual(["ms-teams.exe", "teams.exe"]);
    expect(app_names_matching("  ")).toEqual([]);
  });

  it("splits a program list at every separator", () => {
    expect(split_apps(" a.exe；b.exe,,c.exe、\r\nd ，a.exe")).toEqual(["a.exe", "b.exe", "c.exe", "d", "a.exe"]);
  });

  it.each([
    ["notion", true, "notion.exe"],
    ["NOTION.EXE", true, "NOTION.EXE"],
    ["  ", true, ""],
    ["notion", false, "notion"],
    [" firefox-esr ", false, "firefox-esr"],
  ])("normalize %j (windows %s)", (text, windows, name) => {
    expect(normalize_exe(text, windows)).toBe(name);
  });

  it("recent programs: newest first, once each, never the program itself", () => {
    const history = [
      entry({ appExe: " code " }),
      entry({ appExe: "ZORVIK" }),
      entry({ appExe: "Code" }),
      entry({ appExe: "" }),
      entry({ appExe: "Vornask.exe" }),
      entry({ appExe: "firefox" }),
    ];
    expect(recent_apps(history)).toEqual(["code", "firefox"]);
  });
});

describe("program picker", () => {
  const running = [
    { exe: "wechat", title: "微信" },
    { exe: "code", title: "main.cpp - Visual Studio Code" },
    { exe: "xterm", title: "bash" },
  ];

  it("lists a program both running and recent once, under running, and leaves out chips", () => {
    const list = picker_candidates(["XTERM"], running, ["Code", "obsidian"], "");
    expect(list).toEqual([
      { exe: "wechat", title: "微信", group: "正在运行" },
      { exe: "code", title: "main.cpp - Visual Studio Code", group: "正在运行" },
      { exe: "obsidian", title: "", group: "最近用过" },
    ]);
  });

  it.each([
    ["微信", ["wechat"]],
    ["visual", ["code"]],
    ["vs code", ["code"]],
    ["OBSID", ["obsidian"]],
    ["nothing", []],
  ])("filters by %j", (typed, names) => {
    expect(picker_candidates([], running, ["obsidian"], typed).map((c) => c.exe)).toEqual(names);
  });

  it("adds a name once, ignoring case, and joins with a comma and a blank", () => {
    expect(add_app(["a.exe"], "b", true)).toBe("a.exe, b.exe");
    expect(add_app(["A.exe"], "a", true)).toBeNull();
    expect(add_app(["code"], "firefox", false)).toBe("code, firefox");
    expect(add_app([], "  ", false)).toBeNull();
  });

  it("removes every chip spelled exactly like the one removed", () => {
    expect(remove_app(["a.exe", "A.exe", "a.exe", "b.exe"], "a.exe")).toBe("A.exe, b.exe");
  });

  it.each([
    ["notion，", "notion"],
    ["notion;", "notion"],
    ["no、", "no"],
    ["notion", null],
    ["", null],
  ])("typed %j ends a name as %j", (text, before) => {
    expect(text_before_separator(text)).toBe(before);
  });

  it.each([
    [-1, 3, 1, 0],
    [2, 3, 1, 0],
    [-1, 3, -1, 2],
    [0, 3, -1, 2],
    [2, 3, -1, 1],
    [-1, 0, 1, -1],
  ])("moves the highlight from %s of %s by %s", (index, count, dir, expected) => {
    expect(move_active(index, count, dir as 1 | -1)).toBe(expected);
  });

  it.each([
    ["plenty below", 100, 138, 700, { upward: false, maxHeight: 280 }],
    ["near the bottom", 480, 518, 540, { upward: true, maxHeight: 280 }],
    ["little room anywhere", 60, 98, 200, { upward: false, maxHeight: 120 }],
  ])("placement: %s", (_what, top, bottom, height, placement) => {
    expect(picker_placement(top, bottom, height)).toEqual(placement);
  });
});
