// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { reset_bridge } from "../src/bridge";
import { mount_hud } from "../src/views/hud_view";
import { bar_scale, smooth_level, LEVEL_BAR_WEIGHTS } from "../src/views/hud_state";
import { texts } from "./dom";
import { FakeShell, settings_with, settle } from "./fake_shell";
import { cleanup, mount_view } from "./render";

let shell: FakeShell;
let view: ReturnType<typeof mount_view>;

const state = (phase: string, fields: Record<string, string> = {}) => ({
  phase,
  mode: "dictation",
  text: "",
  detail: "",
  raw: "",
  scene: "",
  ...fields,
});
const $ = (selector: string) => view.container.querySelector(selector) as HTMLElement | null;
const shown = () => $(".hud-text")?.textContent ?? null;

beforeEach(() => {
  shell = new FakeShell();
  view = mount_view(mount_hud);
});
afterEach(() => {
  cleanup();
  reset_bridge();
  vi.useRealTimers();
});

describe("HudView", () => {
  it("shows nothing before the first state and after the HUD is hidden", () => {
    expect($(".hud-capsule")).toBeNull();
    shell.emit("hud-state", state("recording"));
    expect($(".hud-capsule")).not.toBeNull();
    shell.emit("hud-hidden");
    expect($(".hud-capsule")).toBeNull();
  });

  it("carries the live transcript through one recording and clears it for the next", () => {
    shell.emit("hud-state", state("recording", { detail: "松开结束 · 单击锁定 · Esc 取消" }));
    shell.emit("hud-transcript", "今天天气");
    expect(shown()).toBe("今天天气");
    shell.emit("hud-state", state("locked"));
    expect(shown()).toBe("今天天气");
    shell.emit("hud-state", state("working", { detail: "识别中…" }));
    expect(shown()).toBe("今天天气");
    shell.emit("hud-state", state("done", { text: "今天天气很好。", detail: "已输入" }));
    expect(shown()).toBe("今天天气很好。");
    shell.emit("hud-transcript", "迟到的");
    expect(shown()).toBe("今天天气很好。");
    shell.emit("hud-state", state("recording"));
    expect(shown()).toBeNull();
    shell.emit("hud-transcript", "新的");
    shell.emit("hud-hidden");
    shell.emit("hud-state", state("recording"));
    expect(shown()).toBeNull();
  });

  it.each([
    ["grows", ["今天", "今天天气", "今天天气很好"]],
    ["is revised shorter", ["今天天气很好", "今天田"]],
    ["comes again unchanged", ["今天", "今天"]],
    ["breaks its lines", ["第一行\n第二", "第一行\n第二行"]],
  ])("shows the whole running transcript, in one text, as it %s", (_, heard) => {
    shell.emit("hud-state", state("recording"));
    for (const text of heard) {
      shell.emit("hud-transcript", text);
      expect(shown()).toBe(text);
      expect($(".hud-text")!.childNodes.length).toBe(1);
    }
  });

  it.each([
    ["warn", "", "一二三四五六七八九十一二三四五六七", true],
    ["error", "", "一二三四五六七八九十一二三四五六七", true],
    ["warn", "", "一二三四五六七八九十一二三四五六", false],
    ["warn", "文字", "一二三四五六七八九十一二三四五六七", false],
    ["done", "", "一二三四五六七八九十一二三四五六七", false],
  ])("phase %s with text %j and a detail of its length: notice %j", (phase, text, detail, notice) => {
    shell.emit("hud-state", state(phase, { text, detail }));
    expect($(".hud-notice")?.textContent ?? null).toBe(notice ? detail : null);
    expect($(".hud-detail")?.textContent ?? null).toBe(notice ? null : detail);
    expect(texts(view.container, ".hud-mode")).toEqual(["听写"]);
  });

  it.each([
    ["recording", ".hud-bars", null],
    ["locked", ".hud-bars", null],
    ["working", ".hud-spinner", null],
    ["done", ".hud-glyph", "✓"],
    ["warn", ".hud-glyph", "!"],
    ["error", ".hud-glyph", "×"],
    ["mystery", ".hud-glyph", "×", "error"],
  ])("phase %s shows %s", (phase, selector, glyph, drawnAs = phase) => {
    shell.emit("hud-state", state(phase, { mode: "command" }));
    expect($(`.hud-indicator ${selector}`)).not.toBeNull();
    if (glyph) expect($(selector)!.textContent).toBe(glyph);
    expect($(".hud-capsule")!.className).toBe(`hud-capsule phase-${drawnAs}`);
    expect($(".hud-mode")!.textContent).toBe("改写");
  });

  it("re-creates the capsule only on the way into or out of recording", () => {
    shell.emit("hud-state", state("recording"));
    const first = $(".hud-capsule");
    shell.emit("hud-state", state("locked"));
    const second = $(".hud-capsule");
    expect(second).not.toBe(first);
    shell.emit("hud-state", state("working"));
    expect($(".hud-capsule")).toBe(second);
  });

  it("tells the shell what it draws on: the capsule and its badge, then nothing once hidden", () => {
    const shapes = () => shell.posted.filter((p) => p.cmd === "__set_shape").map((p) => (p.args.rects as unknown[]).length);
    expect(shapes()).toEqual([0]);
    shell.emit("hud-state", state("recording"));
    shell.emit("hud-state", state("done", { text: "好", scene: "聊天" }));
    shell.emit("hud-hidden");
    expect(shapes()).toEqual([0, 1, 2, 0]);
  });

  it("shows the scene badge only with a scene", () => {
    shell.emit("hud-state", state("done", { text: "好", scene: "聊天" }));
    expect($(".hud-scene")!.textContent).toBe("聊天");
    shell.emit("hud-state", state("done", { text: "好" }));
    expect($(".hud-scene")).toBeNull();
  });

  it("plays the correction when raw is set, replays on an identical state, and skips it when turned off", async () => {
    vi.useFakeTimers();
    shell.resolve("get_settings", settings_with({ markEffect: "blur" }));
    await settle();
    const done = state("done", { text: "好的", raw: "嗯好的" });
    shell.emit("hud-state", done);
    expect($(".diff-raw")!.getAttribute("data-effect")).toBe("blur");
    vi.advanceTimersByTime(1350);
    expect($(".diff-final")!.textContent).toBe("好的");
    shell.emit("hud-state", { ...done });
    expect($(".diff-raw")).not.toBeNull();
    shell.emit("settings-updated", settings_with({ showDiff: false }));
    shell.emit("hud-state", { ...done });
    expect($(".diff-raw")).toBeNull();
    expect(shown()).toBe("好的");
  });

  it("swaps a played correction for its plain text when the animation is turned off, and back", async () => {
    vi.useFakeTimers();
    shell.resolve("get_settings", settings_with({}));
    await settle();
    shell.emit("hud-state", state("done", { text: "好的", raw: "嗯好的" }));
    vi.advanceTimersByTime(1350);
    expect($(".hud-text .diff-final")).not.toBeNull();
    shell.emit("settings-updated", settings_with({ showDiff: false }));
    expect($(".hud-text")!.innerHTML).toBe("好的");
    shell.emit("settings-updated", settings_with({ showDiff: true }));
    expect($(".hud-text .diff-raw")).not.toBeNull();
  });

  it("survives events with missing or wrongly typed fields and a very long transcript", () => {
    shell.emit("hud-state", null);
    shell.emit("hud-state", "recording");
    expect($(".hud-capsule")).toBeNull();
    shell.emit("hud-state", { phase: "recording", mode: 3, text: null });
    expect($(".hud-mode")!.textContent).toBe("听写");
    shell.emit("hud-transcript", 42);
    shell.emit("audio-level", "loud");
    shell.emit("audio-level", null);
    const long = "长".repeat(100_000);
    shell.emit("hud-transcript", long);
    expect(shown()!.length).toBe(100_000);
    shell.emit("hud-state", state("done", { text: long, raw: `${long}嗯` }));
    expect(shown()!.length).toBe(100_000);
  });
});

describe("after the engine's memory release", () => {
  const TEXT_STYLES = [".hud-mode", ".hud-detail", ".hud-scene", ".hud-notice", ".hud-text", ".hud-glyph"];

  /** What one "page-memory-released" puts into the page and paints, and what it leaves there. */
  function release_seen(): { laidOut: string[]; painted: string[]; left: number } {
    const painted: string[] = [];
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation(function (this: HTMLCanvasElement) {
      const fake = { font: "", fillText: (text: string) => painted.push(`${fake.font}|${text}`) };
      return fake as unknown as CanvasRenderingContext2D;
    } as unknown as typeof HTMLCanvasElement.prototype.getContext);
    const laidOut = new Set<string>();
    const observer = new MutationObserver(() => {});
    observer.observe(view.container, { childList: true, subtree: true });
    const before = view.container.querySelectorAll("*").length;
    shell.emit("page-memory-released");
    for (const record of observer.takeRecords()) {
      for (const node of record.addedNodes) {
        if (!(node instanceof HTMLElement)) continue;
        for (const style of TEXT_STYLES) {
          for (const el of node.querySelectorAll(style)) if (el.textContent) laidOut.add(style);
        }
      }
    }
    observer.disconnect();
    return { laidOut: [...laidOut].sort(), painted, left: view.container.querySelectorAll("*").length - before };
  }

  it.each([
    { name: "hidden: every text style laid out and painted once, nothing left", show: null, warms: true },
    { name: "hidden again after a dictation", show: "hidden", warms: true },
    { name: "a capsule up: left alone, it loads its fonts as it draws", show: "recording", warms: false },
  ])("$name", ({ show, warms }) => {
    if (show !== null) shell.emit("hud-state", state("recording", { detail: "松开结束" }));
    if (show === "hidden") shell.emit("hud-hidden");
    const shownBefore = $(".hud-capsule")?.outerHTML ?? null;
    const seen = release_seen();
    expect(seen.left).toBe(0);
    expect($(".hud-capsule")?.outerHTML ?? null).toBe(shownBefore);
    if (!warms) {
      expect(seen).toEqual({ laidOut: [], painted: [], left: 0 });
      return;
    }
    expect(seen.laidOut).toEqual([...TEXT_STYLES].sort());
    // Each text style's glyphs painted too, in its font: laid out alone they are not drawn.
    expect(seen.painted.length).toBeGreaterThanOrEqual(TEXT_STYLES.length);
    expect(seen.painted.every((p) => p.split("|")[1] !== "")).toBe(true);
  });
});

describe("level bars", () => {
  it("rest at 0.12 in silence and swing within the clamp at full level", () => {
    for (let k = 0; k < 9; k += 1) expect(bar_scale(0, k, 1234)).toBe(0.12);
    const middle: number[] = [];
    const outer: number[] = [];
    for (let t = 0; t < 2000; t += 7) {
      middle.push(bar_scale(1, 4, t));
      outer.push(bar_scale(1, 0, t));
    }
    expect(Math.min(...middle)).toBeCloseTo(0.625, 2);
    expect(Math.max(...middle)).toBe(1);
    expect(Math.min(...outer)).toBeCloseTo(0.28125, 2);
    expect(Math.max(...outer)).toBeCloseTo(0.5625, 2);
    [0.45, 0.5875, 0.725, 0.8625, 1, 0.8625, 0.725, 0.5875, 0.45].forEach((w, k) =>
      expect(LEVEL_BAR_WEIGHTS[k]).toBeCloseTo(w, 12),
    );
  });

  it("attacks fast and releases slowly, per frame", () => {
    expect(smooth_level(0, 1)).toBeCloseTo(0.45);
    expect(smooth_level(1, 0)).toBeCloseTo(0.88);
  });
});
