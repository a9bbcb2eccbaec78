import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { boot } from "../src/boot";
import { PAGE_READY_COMMAND, reset_bridge, set_transport } from "../src/bridge";
import { boot_floating, floating_view_for_label } from "../src/floating";
import { start_main_page } from "../src/shell/first_settings";
import { mount_hud } from "../src/views/hud_view";
import { mount_review } from "../src/views/review_view";
import { FakeShell, settings_with, settle } from "./fake_shell";
import { cleanup, mount_view } from "./render";

const root = document.documentElement;

afterEach(() => {
  cleanup();
  reset_bridge();
  delete window.__vornask;
});

describe("floating_view_for_label", () => {
  it.each([
    ["hud", { rootClass: "hud-root", mount: mount_hud }],
    ["review", { rootClass: "review-root", mount: mount_review }],
    ["main", null],
    ["", null],
    ["HUD", null],
    ["review ", null],
  ])("%j is drawn by %o", (label, view) => {
    expect(floating_view_for_label(label)).toEqual(view);
  });
});

describe("boot", () => {
  it.each([
    ["hud", "hud-root", ".hud-stage", boot_floating],
    ["review", "review-root", ".review-stage", boot_floating],
    ["main", "app-root", ".loading", boot],
  ])("in the %s window marks the root %s and renders its view", async (label, rootClass, selector, start) => {
    new FakeShell();
    window.__vornask = { label, platform: "linux" };
    const mount = document.createElement("div");
    mount.id = "root";
    document.body.appendChild(mount);
    act(() => start());
    await settle();
    expect([...root.classList]).toEqual([rootClass]);
    expect(mount.querySelector(selector)).not.toBeNull();
  });
});

describe("the main window's first settings", () => {
  /** A fresh main window's page: its shell and the root React draws into. */
  function main_page() {
    const shell = new FakeShell();
    window.__vornask = { label: "main", platform: "linux" };
    document.getElementById("root")?.remove();
    const mount = document.createElement("div");
    mount.id = "root";
    document.body.appendChild(mount);
    return { shell, mount };
  }

  // The window is shown once they answer, so they are asked for before React draws the
  // loading text, and the settings store takes that answer instead of asking again.
  it("are asked for once, before anything is drawn, and their answer asks for the window", async () => {
    const { shell, mount } = main_page();
    const drawnWhenAsked: number[] = [];
    set_transport((raw) => {
      const message = JSON.parse(raw) as { id: number; cmd: string; args: Record<string, unknown> };
      shell.posted.push({ ...message, raw });
      if (message.cmd === "get_settings") drawnWhenAsked.push(mount.childElementCount);
    });
    act(() => start_main_page(boot));
    await settle();
    expect(drawnWhenAsked).toEqual([0]);
    expect(mount.querySelector(".loading")).not.toBeNull();
    expect(shell.commands()).not.toContain("main_ready");
    shell.resolve("get_settings", settings_with({}));
    await settle();
    expect(shell.commands().filter((c) => c === "get_settings")).toHaveLength(1);
    expect(shell.commands().filter((c) => c === "main_ready")).toHaveLength(1);
  });

  it("ask for the window within their answer, before React has drawn anything", async () => {
    const { shell, mount } = main_page();
    // Outside act(), like the program: React draws in a task of its own, after an answer that
    // came in while the page's script still ran.
    const flag = globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean };
    flag.IS_REACT_ACT_ENVIRONMENT = false;
    try {
      start_main_page(boot);
      shell.resolve("get_settings", settings_with({}));
      for (let i = 0; i < 5; i += 1) await Promise.resolve();
      expect(shell.commands().filter((c) => c === "main_ready")).toHaveLength(1);
      expect(mount.childElementCount).toBe(0);
    } finally {
      flag.IS_REACT_ACT_ENVIRONMENT = true;
      // React's pending render must not spill into the next test, whatever happened here.
      await settle();
    }
    expect(mount.querySelector(".loading, .shell")).not.toBeNull();
    expect(shell.commands().filter((c) => c === "main_ready")).toHaveLength(1);
  });
});

describe("announcing that the page listens", () => {
  // The shell holds what it has for a page until the announcement and sends it right
  // after; an event it sends then must find the view's handler already in place.
  it.each([
    ["hud", "hud-state", { phase: "recording", mode: "dictation", text: "", detail: "", raw: "", scene: "" }, ".hud-capsule"],
    [
      "review",
      "review-open",
      {
        state: { phase: "done", mode: "dictation", text: "今天天气很好。", detail: "", raw: "", scene: "" },
        scene: "",
        id: "1",
      },
      ".review-panel",
    ],
  ])("in the %s window comes once the view handles %s", async (label, event, payload, selector) => {
    new FakeShell();
    const announced: string[] = [];
    set_transport((raw) => {
      const { cmd } = JSON.parse(raw) as { cmd: string };
      if (cmd !== PAGE_READY_COMMAND) return;
      announced.push(cmd);
      window.__vornaskEvent!(event, JSON.stringify(payload));
    });
    window.__vornask = { label, platform: "linux" };
    document.getElementById("root")?.remove();
    const mount = document.createElement("div");
    mount.id = "root";
    document.body.appendChild(mount);
    boot_floating();
    await settle();
    expect(announced).toEqual([PAGE_READY_COMMAND]);
    expect(mount.querySelector(selector)).not.toBeNull();
  });
});

describe("HUD and review windows", () => {
  it.each([
    ["hud", mount_hud],
    ["review", mount_review],
  ])("the %s view takes the mark colour but never the theme", async (_label, mount) => {
    const shell = new FakeShell();
    mount_view(mount);
    shell.resolve("get_settings", settings_with({ theme: "dark", markColor: "#334455" }));
    await settle();
    expect(root.style.getPropertyValue("--mark-color")).toBe("#334455");
    expect(root.hasAttribute("data-theme")).toBe(false);
    // the shell's own requests (the window shape) are no commands
    expect(shell.commands().filter((c) => !c.startsWith("__"))).toEqual(["get_settings"]);
  });
});
