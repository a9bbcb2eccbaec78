import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { boot, view_for_label } from "../src/boot";
import { reset_bridge } from "../src/bridge";
import { HudView } from "../src/views/HudView";
import { MainShell } from "../src/shell/MainShell";
import { ReviewView } from "../src/views/ReviewView";
import { FakeShell, settings_with, settle } from "./fake_shell";
import { cleanup, render } from "./render";

const root = document.documentElement;

afterEach(() => {
  cleanup();
  reset_bridge();
  delete window.__vornask;
});

describe("view_for_label", () => {
  it.each([
    ["hud", "hud-root", HudView],
    ["review", "review-root", ReviewView],
    ["main", "app-root", MainShell],
    ["", "app-root", MainShell],
    ["HUD", "app-root", MainShell],
    ["review ", "app-root", MainShell],
  ])("%j renders with %s", (label, rootClass, View) => {
    expect(view_for_label(label)).toEqual({ rootClass, View });
  });
});

describe("boot", () => {
  it.each([
    ["hud", "hud-root", ".hud-stage"],
    ["review", "review-root", ".review-stage"],
    ["main", "app-root", ".loading"],
  ])("in the %s window marks the root %s and renders its view", async (label, rootClass, selector) => {
    new FakeShell();
    window.__vornask = { label, platform: "linux" };
    const mount = document.createElement("div");
    mount.id = "root";
    document.body.appendChild(mount);
    act(() => boot());
    await settle();
    expect([...root.classList]).toEqual([rootClass]);
    expect(mount.querySelector(selector)).not.toBeNull();
  });
});

describe("HUD and review windows", () => {
  it.each([
    ["hud", HudView],
    ["review", ReviewView],
  ])("the %s view takes the mark colour but never the theme", async (_label, View) => {
    const shell = new FakeShell();
    render(<View />);
    shell.resolve("get_settings", settings_with({ theme: "dark", markColor: "#334455" }));
    await settle();
    expect(root.style.getPropertyValue("--mark-color")).toBe("#334455");
    expect(root.hasAttribute("data-theme")).toBe(false);
    // the shell's own requests (the window shape) are no commands
    expect(shell.commands().filter((c) => !c.startsWith("__"))).toEqual(["get_settings"]);
  });
});
