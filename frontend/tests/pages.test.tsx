import { act, useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { reset_bridge } from "../src/bridge";
import { AppearancePage, PREVIEW_FINAL } from "../src/pages/AppearancePage";
import { LogsPage, same_log } from "../src/pages/LogsPage";
import type { Settings } from "../src/types";
import { click, texts } from "./dom";
import { FakeShell, settle } from "./fake_shell";
import { cleanup, render } from "./render";
import { full_settings } from "./settings_fixture";

let shell: FakeShell;
let view: ReturnType<typeof render>;
const $ = (selector: string) => view.container.querySelector(selector) as HTMLElement | null;
const advance = (ms: number) => act(() => vi.advanceTimersByTime(ms));

beforeEach(() => {
  vi.useFakeTimers();
  shell = new FakeShell();
});
afterEach(() => {
  cleanup();
  reset_bridge();
  vi.useRealTimers();
});

describe("AppearancePage", () => {
  let edits: number;
  function Holder({ initial }: { initial: Settings }) {
    const [settings, setSettings] = useState(initial);
    return (
      <AppearancePage
        settings={settings}
        update={(change) => {
          edits += 1;
          setSettings((s) => {
            const copy = structuredClone(s);
            change(copy);
            return copy;
          });
        }}
      />
    );
  }
  const rawElement = () => $(".preview-live .diff-raw");

  function open(appearance: Partial<Settings["appearance"]> = {}) {
    edits = 0;
    const settings = full_settings();
    settings.appearance = { ...settings.appearance, ...appearance };
    view = render(<Holder initial={settings} />);
  }

  it("plays the preview once when shown and ends on the final sentence", () => {
    open();
    expect(rawElement()).not.toBeNull();
    expect(texts(view.container, ".preview-live .diff-removed").join("")).toContain("嗯那个，");
    advance(1350);
    expect($(".preview-live")!.textContent).toBe(PREVIEW_FINAL);
    expect($(".preview-ghost")!.getAttribute("aria-hidden")).toBe("true");
  });

  it("replays on a new effect or swatch and on 重新播放, but not on the active swatch", () => {
    open();
    advance(1350);
    click($(".color-swatch.active")!);
    expect(rawElement()).toBeNull();
    click(view.container.querySelectorAll(".color-swatch")[1]);
    expect(rawElement()).not.toBeNull();
    expect($(".color-swatch.active")!.getAttribute("aria-label")).toBe("#ff5470");
    advance(1350);
    click([...view.container.querySelectorAll(".segmented button")].find((b) => b.textContent === "划掉")!);
    expect(rawElement()!.getAttribute("data-effect")).toBe("strike");
    advance(1350);
    click($(".section .btn")!);
    expect(rawElement()).not.toBeNull();
  });

  it("shows the final sentence at once with the animation off and plays again when it is on", () => {
    open({ showDiff: false });
    expect(rawElement()).toBeNull();
    expect($(".preview-live")!.textContent).toBe(PREVIEW_FINAL);
    click($("[role=switch]")!);
    expect(rawElement()).not.toBeNull();
    expect(edits).toBe(1);
  });

  it("lists the effects and the colours in their order, and marks a stored colour in any case", () => {
    open({ markColor: "#FF8A3D" });
    expect($(".color-swatch.active")!.getAttribute("aria-label")).toBe("#ff8a3d");
    expect(texts(view.container, ".segmented button")).toEqual(["淡出", "划掉", "收缩", "模糊消散"]);
    expect([...view.container.querySelectorAll(".color-swatch")].map((b) => b.getAttribute("aria-label"))).toEqual([
      "#ff8a3d", "#ff5470", "#f5c518", "#3ddc97", "#4cc9f0", "#b388ff",
    ]);
  });
});

describe("LogsPage", () => {
  const answers = () => shell.posted.filter((p) => p.cmd === "get_logs");
  let hidden = false;
  beforeEach(() => {
    hidden = false;
    Object.defineProperty(document, "hidden", { configurable: true, get: () => hidden });
  });

  it("shows 暂无日志 and an empty directory until the answers arrive, then colours the lines", async () => {
    view = render(<LogsPage dataDir="" />);
    expect($(".logs")!.textContent).toBe("暂无日志");
    expect($("code")!.textContent).toBe("");
    shell.resolve("get_logs", ["10:00:00 [INFO] 开始", "10:00:01 [WARN] 慢", "10:00:02 [ERROR] 坏了"]);
    await settle();
    expect([...view.container.querySelectorAll(".log-line")].map((l) => l.className)).toEqual([
      "log-line",
      "log-line log-warn",
      "log-line log-error",
    ]);
  });

  it("polls every 1.5 s and not at all while hidden, fetching at once when shown again", async () => {
    view = render(<LogsPage dataDir="/d" />);
    expect(answers()).toHaveLength(1);
    advance(1500);
    expect(answers()).toHaveLength(2);
    hidden = true;
    act(() => void document.dispatchEvent(new Event("visibilitychange")));
    advance(4500);
    expect(answers()).toHaveLength(2);
    hidden = false;
    act(() => void document.dispatchEvent(new Event("visibilitychange")));
    expect(answers()).toHaveLength(3);
    view.unmount();
    advance(4500);
    expect(answers()).toHaveLength(3);
  });

  it("keeps the shown list when a failed or equal answer comes", async () => {
    view = render(<LogsPage dataDir="/d" />);
    shell.resolve("get_logs", ["a", "b"]);
    await settle();
    const first = $(".log-line");
    advance(1500);
    shell.reject("get_logs", "坏了");
    await settle();
    advance(1500);
    shell.resolve("get_logs", ["a", "b"]);
    await settle();
    expect($(".log-line")).toBe(first);
    advance(1500);
    shell.resolve("get_logs", "not a list");
    await settle();
    expect(texts(view.container, ".log-line")).toEqual(["a", "b"]);
  });

  it.each([
    [["a", "b"], ["a", "b"], true],
    [["a", "x", "b"], ["a", "y", "b"], true],
    [["a", "b"], ["b", "c"], false],
    [["a"], ["a", "b"], false],
    [[], [], true],
  ])("same_log(%j, %j) is %j", (a, b, same) => {
    expect(same_log(a, b)).toBe(same);
  });
});
