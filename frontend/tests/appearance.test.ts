// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { DEFAULT_MARK_COLOR, apply_mark_color, apply_theme, watch_appearance } from "../src/appearance";
import { reset_bridge } from "../src/bridge";
import type { AppearanceSettings } from "../src/types";
import { FakeShell, settings_with, settle } from "./fake_shell";
import { cleanup } from "./render";

const root = document.documentElement;
const markColor = () => root.style.getPropertyValue("--mark-color");

afterEach(() => {
  cleanup();
  reset_bridge();
});

describe("apply_theme", () => {
  it.each([
    ["system", null, null],
    ["light", "light", "light"],
    ["dark", "dark", "dark"],
  ])("%s sets data-theme %j and the window theme %j", (theme, attribute, windowTheme) => {
    const shell = new FakeShell();
    root.setAttribute("data-theme", "light");
    apply_theme(theme);
    expect(root.getAttribute("data-theme")).toBe(attribute);
    expect(shell.last("__set_theme").args).toEqual({ theme: windowTheme });
  });

  it("ignores a refused window theme", async () => {
    const shell = new FakeShell();
    apply_theme("dark");
    shell.reject("__set_theme", "no such window");
    await settle(); // an unhandled rejection would fail the run
    expect(root.getAttribute("data-theme")).toBe("dark");
  });

  it("still sets the page theme without a shell", async () => {
    reset_bridge();
    apply_theme("dark");
    await settle();
    expect(root.getAttribute("data-theme")).toBe("dark");
  });
});

describe("apply_mark_color", () => {
  it.each([
    ["#123456", "#123456"],
    ["rgb(1, 2, 3)", "rgb(1, 2, 3)"],
    ["", DEFAULT_MARK_COLOR],
    [undefined, DEFAULT_MARK_COLOR],
    [null, DEFAULT_MARK_COLOR],
  ])("%j gives %s", (color, expected) => {
    root.style.setProperty("--mark-color", "#000000");
    apply_mark_color(color);
    expect(markColor()).toBe(expected);
  });
});

describe("watch_appearance", () => {
  let shell: FakeShell;
  let seen: (AppearanceSettings | undefined)[];
  let stop: () => void;
  const latest = () => seen[seen.length - 1];

  beforeEach(() => {
    shell = new FakeShell();
    seen = [];
    stop = watch_appearance((appearance) => seen.push(appearance));
  });
  afterEach(() => stop());

  it("takes the fetched appearance and applies its mark colour", async () => {
    expect(latest()).toBeUndefined();
    shell.resolve("get_settings", settings_with({ markColor: "#00ff00" }));
    await settle();
    expect(latest()?.markColor).toBe("#00ff00");
    expect(markColor()).toBe("#00ff00");
    expect(root.hasAttribute("data-theme")).toBe(false);
  });

  it("follows every settings-updated", async () => {
    shell.resolve("get_settings", settings_with({ markColor: "#00ff00" }));
    await settle();
    shell.emit("settings-updated", settings_with({ markColor: "", theme: "dark" }));
    await settle();
    expect(latest()?.theme).toBe("dark");
    expect(markColor()).toBe(DEFAULT_MARK_COLOR);
    // the theme is the main window's business
    expect(root.hasAttribute("data-theme")).toBe(false);
    expect(shell.commands()).not.toContain("__set_theme");
  });

  it("stays unknown when the fetch fails, until an update arrives", async () => {
    shell.reject("get_settings", "读取设置失败");
    await settle();
    expect(latest()).toBeUndefined();
    shell.emit("settings-updated", settings_with({ markColor: "#abcdef" }));
    await settle();
    expect(markColor()).toBe("#abcdef");
  });

  it("keeps an update that arrived before the fetch's answer", async () => {
    shell.emit("settings-updated", settings_with({ markColor: "#222222" }));
    shell.resolve("get_settings", settings_with({ markColor: "#111111" }));
    await settle();
    expect(markColor()).toBe("#222222");
  });

  it("lets go of its subscription once stopped", async () => {
    shell.resolve("get_settings", settings_with({ markColor: "#00ff00" }));
    await settle();
    stop();
    shell.emit("settings-updated", settings_with({ markColor: "#ff0000" }));
    await settle();
    expect(markColor()).toBe("#00ff00");
  });
});
