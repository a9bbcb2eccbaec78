import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { RulesPage } from "../../src/pages/RulesPage";
import type { AppRule } from "../../src/types";
import { FakeShell, settle } from "../fake_shell";
import { cleanup, render } from "../render";
import { entry, settings } from "./fixtures";
import { button, by_label, Host, SettingsHolder, type_into } from "./host";

let shell: FakeShell;
let holder: SettingsHolder;

const rule = (over: Partial<AppRule>): AppRule => ({ name: "", apps: "", style: "", polish: "inherit", method: "inherit", ...over });

function show(rules: AppRule[], platform = "linux") {
  window.__vornask = { label: "main", platform };
  const s = settings();
  s.rules = rules;
  holder = new SettingsHolder(s);
  return render(<Host holder={holder}>{(st, update) => <RulesPage settings={st} update={update} />}</Host>);
}

function key(target: HTMLElement, init: KeyboardEventInit) {
  act(() => {
    target.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init }));
  });
}

beforeEach(() => {
  shell = new FakeShell();
});
afterEach(() => {
  cleanup();
  delete window.__vornask;
});

describe("rules page", () => {
  it("adds, moves and deletes rules", () => {
    const { container } = show([]);
    expect(container.textContent).toContain("还没有规则，所有程序都按默认方式润色");
    act(() => button(container, "添加规则").click());
    expect(holder.current.rules).toEqual([rule({})]);
    expect(by_label(container, "上移").hasAttribute("disabled")).toBe(true);
    expect(by_label(container, "下移").hasAttribute("disabled")).toBe(true);
    act(() => type_into(container.querySelector<HTMLInputElement>(".rule-name")!, "聊天"));
    act(() => button(container, "添加规则").click());
    const downs = container.querySelectorAll<HTMLButtonElement>('[aria-label="下移"]');
    act(() => downs[0].click());
    expect(holder.current.rules.map((r) => r.name)).toEqual(["", "聊天"]);
    expect([...container.querySelectorAll<HTMLInputElement>(".rule-name")].map((i) => i.value)).toEqual(["", "聊天"]);
    act(() => container.querySelectorAll<HTMLButtonElement>('[aria-label="删除"]')[0].click());
    expect(holder.current.rules.map((r) => r.name)).toEqual(["聊天"]);
  });

  it("offers running and recent programs, without the program itself", async () => {
    const { container } = show([rule({ apps: "xterm" })]);
    shell.resolve("list_history", [entry({ appExe: "zorvik" }), entry({ appExe: "obsidian" }), entry({ appExe: "code" })]);
    await settle();
    const input = container.querySelector<HTMLInputElement>(".app-chip-input")!;
    act(() => input.focus());
    act(() => input.dispatchEvent(new FocusEvent("focusin", { bubbles: true })));
    shell.resolve("list_running_apps", [
      { exe: "code", title: "main.cpp - VS Code" },
      { exe: "xterm", title: "bash" },
    ]);
    await settle();
    const items = [...container.querySelectorAll(".app-picker-item")].map((i) => [
      i.querySelector(".app-picker-exe")!.textContent,
      i.querySelector(".app-picker-title")?.textContent ?? null,
    ]);
    // A recent program has no window title to show.
    expect(items).toEqual([
      ["code", "main.cpp - VS Code"],
      ["obsidian", null],
    ]);
    expect([...container.querySelectorAll(".app-picker-group")].map((g) => g.textContent)).toEqual(["正在运行", "最近用过"]);
  });

  it("choosing an entry with the mouse adds it and keeps the list open for the next", async () => {
    const { container } = show([rule({})]);
    const input = container.querySelector<HTMLInputElement>(".app-chip-input")!;
    act(() => input.focus());
    shell.resolve("list_running_apps", [
      { exe: "wechat", title: "微信" },
      { exe: "code", title: "VS Code" },
    ]);
    await settle();
    const item = [...container.querySelectorAll<HTMLElement>(".app-picker-item")].find((i) => i.textContent?.includes("wechat"))!;
    act(() => item.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true, button: 0 })));
    expect(holder.current.rules[0].apps).toBe("wechat");
    expect([...container.querySelectorAll(".app-picker-exe")].map((e) => e.textContent)).toEqual(["code"]);
  });

  it.each([
    ["linux", "notion", "xterm, notion"],
    ["windows", "notion", "xterm, notion.exe"],
  ])("on %s Enter adds %j as %j", async (platform, typed, apps) => {
    const { container } = show([rule({ apps: "xterm" })], platform);
    const input = container.querySelector<HTMLInputElement>(".app-chip-input")!;
    act(() => type_into(input, typed));
    key(input, { key: "Enter" });
    expect(holder.current.rules[0].apps).toBe(apps);
  });

  it("ignores Enter while an input method composes", () => {
    const { container } = show([rule({})]);
    const input = container.querySelector<HTMLInputElement>(".app-chip-input")!;
    act(() => type_into(input, "wei'xin"));
    key(input, { key: "Enter", isComposing: true });
    key(input, { key: "Enter", keyCode: 229 });
    expect(holder.current.rules[0].apps).toBe("");
    expect(input.value).toBe("wei'xin");
  });

  it("a fullwidth comma ends a name; Backspace in an empty field removes the last chip", () => {
    const { container } = show([rule({ apps: "a；b" })]);
    const input = container.querySelector<HTMLInputElement>(".app-chip-input")!;
    act(() => type_into(input, "wechat，"));
    expect(holder.current.rules[0].apps).toBe("a, b, wechat");
    expect(input.value).toBe("");
    key(input, { key: "Backspace" });
    expect(holder.current.rules[0].apps).toBe("a, b");
    act(() => by_label(container, "移除 a").click());
    expect(holder.current.rules[0].apps).toBe("b");
  });

  it("chips show the display name beside the program name", () => {
    const { container } = show([rule({ apps: "wechat, some-tool" })]);
    expect([...container.querySelectorAll(".app-chip")].map((c) => c.textContent)).toEqual(["微信wechat", "some-tool"]);
  });
});
