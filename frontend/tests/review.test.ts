// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { reset_bridge } from "../src/bridge";
import { mount_review } from "../src/views/review_view";
import { click, key, type_text } from "./dom";
import { FakeShell, settings_with, settle } from "./fake_shell";
import { cleanup, mount_view } from "./render";

let shell: FakeShell;
let view: ReturnType<typeof mount_view>;

const open = (fields: Record<string, string> = {}, extra: Record<string, unknown> = {}) =>
  shell.emit("review-open", {
    state: { phase: "done", mode: "dictation", text: "我们四点开会。", detail: "", raw: "", scene: "", ...fields },
    scene: "",
    ...extra,
  });
const $ = (selector: string) => view.container.querySelector(selector) as HTMLElement | null;
const field = () => $("textarea.review-text") as HTMLTextAreaElement | null;
const hint = () => $(".review-hint")?.textContent;
const buttons = () => [...view.container.querySelectorAll<HTMLButtonElement>(".review-btn")];
const advance = (ms: number) => vi.advanceTimersByTime(ms);

beforeEach(() => {
  shell = new FakeShell();
  view = mount_view(mount_review);
});
afterEach(() => {
  cleanup();
  reset_bridge();
  vi.useRealTimers();
});

describe("ReviewView", () => {
  it("opens editable without raw text, with the focus and the caret at the end", () => {
    expect($(".review-panel")).toBeNull();
    open();
    expect(hint()).toBe("可以直接修改 · Enter 应用 · Shift+Enter 换行 · Esc 取消");
    expect(document.activeElement).toBe(field());
    expect(field()!.selectionStart).toBe("我们四点开会。".length);
    expect(buttons().map((b) => b.textContent)).toEqual(["取消", "复制", "应用"]);
  });

  it("plays the correction first and becomes editable 250 ms after it ends", async () => {
    vi.useFakeTimers();
    open({ raw: "嗯我们三点开会" });
    expect(hint()).toBe("整理中…");
    expect($(".review-animating .diff-raw")).not.toBeNull();
    advance(1350 + 249);
    expect(field()).toBeNull();
    advance(1);
    expect(document.activeElement).toBe(field());
  });

  it("opens editable at once while the animation is turned off", async () => {
    shell.resolve("get_settings", settings_with({ showDiff: false }));
    await settle();
    open({ raw: "嗯我们三点开会" });
    expect(field()).not.toBeNull();
  });

  it("ends the animation with a typed letter, which stays in the text", () => {
    open({ raw: "嗯我们三点开会" });
    expect(key(window, "c", { ctrlKey: true }).defaultPrevented).toBe(false);
    expect(field()).toBeNull();
    expect(key(window, "好").defaultPrevented).toBe(true);
    expect(field()!.value).toBe("我们四点开会。好");
    expect(field()!.selectionStart).toBe("我们四点开会。好".length);
  });

  it("applies the offered text with Enter during the animation, tied to the review's number", () => {
    open({ raw: "嗯我们三点开会" }, { id: 7 });
    key(window, "Enter");
    expect(shell.last("review_apply").args).toEqual({ text: "我们四点开会。", id: 7 });
    expect(buttons()[2].textContent).toBe("应用中…");
    expect(buttons().map((b) => b.disabled)).toEqual([true, true, true]);
    shell.resolve("review_apply", null);
    return settle().then(() => expect($(".review-panel")).toBeNull());
  });

  it("sends no number when the program gave none, and the line breaks the user typed", () => {
    open();
    type_text(field()!, "第一行\n第二行");
    expect(key(field()!, "Enter", { shiftKey: true }).defaultPrevented).toBe(false);
    click(buttons()[2]);
    expect(shell.last("review_apply").args).toEqual({ text: "第一行\n第二行" });
  });

  it.each([["   "], ["\n\n"], [""]])("cannot apply the blank text %j", (blank) => {
    open();
    type_text(field()!, blank);
    expect(buttons()[2].disabled).toBe(true);
    key(field()!, "Enter");
    expect(shell.commands()).not.toContain("review_apply");
  });

  it("keeps the panel open with the message when applying is refused, and lets the user try again", async () => {
    open({ detail: "来自程序的说明" });
    expect($(".review-note")!.textContent).toBe("来自程序的说明");
    key(field()!, "Enter");
    shell.reject("review_apply", "没有等待确认的内容");
    await settle();
    expect($(".review-note")!.textContent).toBe("没有等待确认的内容");
    expect(buttons()[2].disabled).toBe(false);
    expect(field()!.value).toBe("我们四点开会。");
  });

  it("never lets the late answer of an earlier review close or mark a newer one", async () => {
    open({}, { id: 1 });
    key(field()!, "Enter");
    open({ text: "新的一段。" }, { id: 2 });
    const first = shell.posted.filter((p) => p.cmd === "review_apply")[0];
    window.__vornaskResolve!(first.id, false, JSON.stringify("没有等待确认的内容"));
    await settle();
    expect($(".review-note")).toBeNull();
    expect(buttons()[2].textContent).toBe("应用");
    key(field()!, "Enter");
    expect(shell.last("review_apply").args).toEqual({ text: "新的一段。", id: 2 });
    open({ text: "第三段。" }, { id: 3 });
    shell.resolve("review_apply", null);
    await settle();
    expect(field()!.value).toBe("第三段。");
  });

  it("cancels with Escape, also while applying, and with Enter on the focused cancel button", () => {
    open({}, { id: 4 });
    key(field()!, "Enter");
    expect(key(window, "Escape").defaultPrevented).toBe(true);
    expect(shell.last("review_cancel").args).toEqual({ id: 4 });
    expect($(".review-panel")).toBeNull();
    open();
    const cancel = buttons()[0];
    cancel.focus();
    expect(key(cancel, "Enter").defaultPrevented).toBe(false);
    expect(shell.commands().filter((c) => c === "review_apply")).toHaveLength(1);
  });

  it.each([
    ["dictation", "聊天", "聊天场景润色完成"],
    ["dictation", "", "润色完成"],
    ["command", "聊天", "改写结果"],
  ])("titles a %s review with the scene %j as %j", (mode, scene, title) => {
    open({ mode }, { scene });
    expect($(".review-title")!.textContent).toBe(title);
  });

  it("keeps the panel for the same offered text and resets the edits and the error", () => {
    open();
    const panel = $(".review-panel");
    type_text(field()!, "改过的");
    open();
    expect($(".review-panel")).toBe(panel);
    expect(field()!.value).toBe("我们四点开会。");
    open({ text: "别的" });
    expect($(".review-panel")).not.toBe(panel);
  });

  it("stays usable after payloads with missing or wrong fields", () => {
    shell.emit("review-open", null);
    expect($(".review-panel")).toBeNull();
    shell.emit("review-open", { state: "x", scene: 5, id: "7" });
    expect($(".review-title")!.textContent).toBe("润色完成");
    expect(buttons()[2].disabled).toBe(true);
    key(window, "Escape");
    expect(shell.last("review_cancel").args).toEqual({});
  });

  it("copies the edited text", () => {
    const writeText = vi.fn(() => Promise.resolve());
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    open();
    type_text(field()!, "要复制的");
    click(buttons()[1]);
    expect(writeText).toHaveBeenCalledWith("要复制的");
  });
});
