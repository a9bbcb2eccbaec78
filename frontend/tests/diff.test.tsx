import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { diff_chars } from "../src/diff/diff_chars";
import { DiffText } from "../src/diff/DiffText";
import { cleanup, render } from "./render";

const kept = (text: string) => ({ text, removed: false });
const gone = (text: string) => ({ text, removed: true });

describe("diff_chars", () => {
  it.each([
    ["", "abc", []],
    ["abc", "", [gone("abc")]],
    ["abc", "abc", [kept("abc")]],
    ["abc", "xabcy", [kept("abc")]],
    ["ab", "ba", [kept("a"), gone("b")]],
    ["嗯我们三点开会", "我们四点开会", [gone("嗯"), kept("我们"), gone("三"), kept("点开会")]],
    ["a😀b", "ab", [kept("a"), gone("😀"), kept("b")]],
    ["😀😁", "😁", [gone("😀"), kept("😁")]],
    ["Aa", "aa", [gone("A"), kept("a")]],
  ])("%j → %j", (raw, final, runs) => {
    expect(diff_chars(raw, final)).toEqual(runs);
  });

  it("compares texts whose product is exactly the limit and skips one code point more", () => {
    const final = "b".repeat(1000);
    expect(diff_chars("a".repeat(400), final)).toEqual([gone("a".repeat(400))]);
    expect(diff_chars("a".repeat(401), final)).toEqual([kept("a".repeat(401))]);
  });

  it("always joins its runs back into the raw text, with neighbours of different kind", () => {
    const samples = [
      ["嗯那个，我们明天下午三点开会吧，呃不对，是四点，然后然后记得带上季度报表", "我们明天下午四点开会吧，记得带上季度报表。"],
      ["the quick brown fox", "a quick red fox"],
      ["aaaa", "aa"],
    ];
    for (const [raw, final] of samples) {
      const runs = diff_chars(raw, final);
      expect(runs.map((r) => r.text).join("")).toBe(raw);
      for (let i = 1; i < runs.length; i += 1) expect(runs[i].removed).not.toBe(runs[i - 1].removed);
      expect(runs.filter((r) => !r.removed).map((r) => r.text).join("").length).toBeLessThanOrEqual(final.length);
    }
  });
});

describe("DiffText", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  const stage = (root: HTMLElement) => {
    const el = root.firstElementChild as HTMLElement | null;
    if (!el) return "none";
    if (el.classList.contains("diff-final")) return `final:${el.textContent}`;
    return [...el.classList].find((c) => c.startsWith("stage-"))!;
  };
  const advance = (ms: number) => act(() => vi.advanceTimersByTime(ms));

  it("plays marked, removing and final, and calls onDone once at the end", () => {
    const done = vi.fn();
    const view = render(<DiffText raw="嗯好的" final="好的" effect="strike" playKey={1} onDone={done} />);
    const raw = view.container.querySelector(".diff-raw")!;
    expect(raw.getAttribute("data-effect")).toBe("strike");
    expect([...raw.children].map((c) => [c.className, c.textContent])).toEqual([
      ["diff-removed", "嗯"],
      ["", "好的"],
    ]);
    expect((raw.children[0] as HTMLElement).style.getPropertyValue("--w")).toMatch(/px$/);
    expect(stage(view.container)).toBe("stage-marked");
    advance(699);
    expect(stage(view.container)).toBe("stage-marked");
    advance(1);
    expect(stage(view.container)).toBe("stage-removing");
    advance(649);
    expect(done).not.toHaveBeenCalled();
    advance(1);
    expect(stage(view.container)).toBe("final:好的");
    expect(done).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["", "好的"],
    ["好的", "好的"],
    ["好的", "好的呀"],
  ])("shows the final text at once when %j → %j removes nothing", (raw, final) => {
    const done = vi.fn();
    const view = render(<DiffText raw={raw} final={final} effect="fade" playKey={1} onDone={done} />);
    expect(stage(view.container)).toBe(`final:${final}`);
    expect(done).toHaveBeenCalledTimes(1);
  });

  it("replays on a new playKey and drops the onDone of an interrupted play", () => {
    const first = vi.fn();
    const second = vi.fn();
    const view = render(<DiffText raw="嗯好的" final="好的" effect="fade" playKey={1} onDone={first} />);
    advance(500);
    view.rerender(<DiffText raw="呃行吧" final="行吧" effect="fade" playKey={1} onDone={second} />);
    expect(stage(view.container)).toBe("stage-marked");
    advance(2000);
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledTimes(1);
    view.rerender(<DiffText raw="呃行吧" final="行吧" effect="fade" playKey={2} onDone={second} />);
    expect(stage(view.container)).toBe("stage-marked");
    advance(1350);
    expect(second).toHaveBeenCalledTimes(2);
  });

  it("ends on an empty final element when everything is removed", () => {
    const view = render(<DiffText raw="嗯" final="" effect="blur" playKey={1} />);
    advance(1350);
    expect(stage(view.container)).toBe("final:");
  });
});
