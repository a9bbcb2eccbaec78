// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import {
  combo_from_keys,
  is_sided_modifier,
  key_from_code,
  key_label,
  split_combo,
  typing_key_notice,
} from "../src/hotkeys/vocabulary";

afterEach(() => {
  delete window.__vornask;
});

describe("combo_from_keys", () => {
  it.each([
    [["RAlt"], "RAlt"],
    [["LCtrl", "LShift", "Space"], "Ctrl+Shift+Space"],
    [["LCtrl", "RShift", "A"], "Ctrl+Shift+A"],
    [["LCtrl", "RCtrl"], "Ctrl"],
    [["LAlt", "RAlt", "LShift"], "Shift+Alt"],
    [["A", "B"], "B"],
    [["LCtrl", "A", "B"], "Ctrl+B"],
    [["RWin", "LCtrl"], "Ctrl+Win"],
    [["F13"], "F13"],
    [[], ""],
  ])("%j gives %j", (keys, text) => {
    expect(combo_from_keys(keys)).toBe(text);
  });
});

describe("key_from_code", () => {
  it.each([
    ["ControlRight", "RCtrl"],
    ["MetaLeft", "LWin"],
    ["NumpadEnter", "Enter"],
    ["ArrowLeft", "Left"],
    ["ContextMenu", "Apps"],
    ["NumpadDivide", "NumpadDivide"],
    ["Backquote", "Backquote"],
    ["KeyQ", "Q"],
    ["Digit7", "7"],
    ["Numpad3", "Numpad3"],
    ["F1", "F1"],
    ["F24", "F24"],
    ["Escape", "Esc"],
    ["F25", null],
    ["F0", null],
    ["IntlBackslash", null],
    ["AudioVolumeUp", null],
    ["Keyq", null],
    ["toString", null],
  ])("%s gives %j", (code, name) => {
    expect(key_from_code(code)).toBe(name);
  });
});

describe("key_label", () => {
  it.each([
    ["RAlt", "右 Alt"],
    ["LWin", "左 Win"],
    ["Numpad7", "小键盘 7"],
    ["numpad5", "小键盘 5"],
    ["NumpadAdd", "NumpadAdd"],
    ["F13", "F13"],
    ["Backslash", "\\"],
    ["Quote", "'"],
    ["Apps", "菜单键"],
    ["up", "up"],
    ["constructor", "constructor"],
  ])("%s shows as %j", (name, label) => {
    expect(key_label(name)).toBe(label);
  });

  it.each([
    ["LWin", "左 Super"],
    ["RWin", "右 Super"],
    ["Win", "Super"],
    ["RAlt", "右 Alt"],
  ])("on Linux %s shows as %j", (name, label) => {
    window.__vornask = { label: "main", platform: "linux" };
    expect(key_label(name)).toBe(label);
  });
});

describe("split_combo and is_sided_modifier", () => {
  it.each([
    ["Ctrl + A", ["Ctrl", "A"]],
    ["", []],
    ["+", []],
    [" RAlt ", ["RAlt"]],
    ["Ctrl++A", ["Ctrl", "A"]],
  ])("split_combo(%j)", (text, pieces) => {
    expect(split_combo(text)).toEqual(pieces);
  });

  it.each([
    ["LCtrl", true],
    ["RWin", true],
    ["Ctrl", false],
    ["lctrl", false],
    ["LCtrlX", false],
  ])("is_sided_modifier(%j) is %j", (name, sided) => {
    expect(is_sided_modifier(name)).toBe(sided);
  });
});

describe("typing_key_notice", () => {
  const notice = (label: string) => `单独的「${label}」会影响正常打字，请加上 Ctrl、Alt 等修饰键`;
  it.each([
    ["B", notice("B")],
    ["numpad5", notice("小键盘 5")],
    ["Up", notice("↑")],
    ["up", notice("up")],
    ["7", notice("7")],
    ["Space", notice("Space")],
    ["NumpadAdd", notice("NumpadAdd")],
    [" a ", notice("a")],
    ["F13", null],
    ["CapsLock", null],
    ["RAlt", null],
    ["Esc", null],
    ["Ctrl+B", null],
    ["", null],
    ["AB", null],
  ])("%j gives %j", (text, expected) => {
    expect(typing_key_notice(text)).toBe(expected);
  });
});
