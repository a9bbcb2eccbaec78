import { act, useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { reset_bridge } from "../src/bridge";
import { key_step, new_capture, UNUSABLE_KEY_NOTICE } from "../src/hotkeys/capture";
import { HotkeyRecorder } from "../src/hotkeys/HotkeyRecorder";
import { blur, click, focus, key, mouse, texts, type_text } from "./dom";
import { FakeShell, settle } from "./fake_shell";
import { cleanup, render } from "./render";

const typing = (label: string) => `单独的「${label}」会影响正常打字，请加上 Ctrl、Alt 等修饰键`;

describe("key_step", () => {
  type Step = [string | null, boolean];
  it.each<[string, Step[], string[]]>([
    ["right Alt alone", [["RAlt", true], ["RAlt", false]], ["live:RAlt", "finish:RAlt"]],
    [
      "a combination released in any order",
      [["LCtrl", true], ["LShift", true], ["Space", true], ["LCtrl", false], ["Space", false], ["LShift", false]],
      ["live:LCtrl", "live:Ctrl+Shift", "live:Ctrl+Shift+Space", "ignore", "ignore", "finish:Ctrl+Shift+Space"],
    ],
    ["both Ctrl keys", [["LCtrl", true], ["RCtrl", true], ["RCtrl", false], ["LCtrl", false]], ["live:LCtrl", "live:Ctrl", "ignore", "finish:Ctrl"]],
    ["a double report", [["F13", true], ["F13", true], ["F13", false], ["F13", false]], ["live:F13", "live:F13", "finish:F13", "ignore"]],
    ["a release whose press came before", [["LAlt", false], ["F2", true], ["F2", false]], ["ignore", "live:F2", "finish:F2"]],
    ["Esc in the middle", [["LCtrl", true], ["Esc", false], ["Esc", true]], ["live:LCtrl", "ignore", "cancel"]],
    ["a key without a name", [[null, true], [null, false], ["F13", true], ["F13", false]], ["notice", "ignore", "live:F13", "finish:F13"]],
  ])("%s", (_name, steps, expected) => {
    const capture = new_capture();
    const seen = steps.map(([name, down]) => {
      const r = key_step(capture, name, down);
      if (r.kind === "live" || r.kind === "finish") return `${r.kind}:${r.text}`;
      if (r.kind === "notice") {
        expect(r.text).toBe(UNUSABLE_KEY_NOTICE);
        return "notice";
      }
      return r.kind;
    });
    expect(seen).toEqual(expected);
  });

  it("ignores everything once finished", () => {
    const capture = new_capture();
    capture.finished = true;
    expect(key_step(capture, "A", true)).toEqual({ kind: "ignore" });
  });
});

describe("HotkeyRecorder", () => {
  let shell: FakeShell;
  let view: ReturnType<typeof render>;
  let changes: string[];

  function Holder({ initial = "RAlt" }: { initial?: string }) {
    const [value, setValue] = useState(initial);
    return (
      <HotkeyRecorder
        value={value}
        onChange={(text) => {
          changes.push(text);
          setValue(text);
        }}
      />
    );
  }

  const $ = (selector: string, root: ParentNode = view.container) => root.querySelector(selector) as HTMLElement;
  const display = () => $(".hotkey-display");
  const caps = () => texts(display(), "kbd");
  const noticeText = () => $(".hotkey-notice")?.textContent ?? null;
  const capture = (keyName: string | null, down: boolean) => shell.emit("hotkey-capture", { key: keyName, down });
  const count = (cmd: string) => shell.commands().filter((c) => c === cmd).length;

  async function start(root: ParentNode = view.container) {
    click($(".hotkey-display", root));
    await settle();
  }

  beforeEach(() => {
    shell = new FakeShell();
    changes = [];
  });
  afterEach(() => {
    cleanup();
    reset_bridge();
    vi.useRealTimers();
  });

  it("records right Alt alone from the program's capture events", async () => {
    view = render(<Holder initial="F1" />);
    await start();
    expect(count("start_hotkey_capture")).toBe(1);
    expect(display().className).toBe("hotkey-display recording");
    expect($(".hotkey-wait").textContent).toBe("请按下快捷键… Esc 取消");
    expect($(".btn").textContent).toBe("取消");
    capture("RAlt", true);
    expect(caps()).toEqual(["右 Alt"]);
    capture("RAlt", false);
    expect(changes).toEqual(["RAlt"]);
    expect(count("stop_hotkey_capture")).toBe(1);
    expect(display().className).toBe("hotkey-display");
    expect(caps()).toEqual(["右 Alt"]);
  });

  it("shows the combination while pressed and records it when the last key is up", async () => {
    view = render(<Holder />);
    await start();
    const seen: string[][] = [];
    for (const name of ["LCtrl", "LShift", "Space"]) {
      capture(name, true);
      seen.push(caps());
    }
    expect(seen).toEqual([["左 Ctrl"], ["Ctrl", "Shift"], ["Ctrl", "Shift", "Space"]]);
    capture("Space", false);
    capture("LCtrl", false);
    expect(changes).toEqual([]);
    capture("LShift", false);
    expect(changes).toEqual(["Ctrl+Shift+Space"]);
  });

  it("works from the window's own keys, which it swallows, ignoring auto-repeats", async () => {
    view = render(<Holder />);
    await start();
    const down = key(window, "Tab", { code: "KeyB" });
    expect(down.defaultPrevented).toBe(true);
    key(window, "Control", { code: "ControlLeft" });
    key(window, "b", { code: "KeyB", repeat: true });
    key(window, "Control", { code: "ControlLeft" }, "keyup");
    key(window, "b", { code: "KeyB" }, "keyup");
    expect(changes).toEqual(["Ctrl+B"]);
  });

  it("refuses a lone typing key with the notice and keeps the value", async () => {
    view = render(<Holder />);
    await start();
    capture("A", true);
    capture("B", true);
    capture("A", false);
    capture("B", false);
    expect(changes).toEqual([]);
    expect(noticeText()).toBe(typing("B"));
    expect(caps()).toEqual(["右 Alt"]);
  });

  it("keeps the unusable-key notice after a valid finish", async () => {
    view = render(<Holder />);
    await start();
    capture(null, true);
    expect(noticeText()).toBe("这个键不能用作快捷键，换一个试试");
    capture("F13", true);
    capture("F13", false);
    expect(changes).toEqual(["F13"]);
    expect(noticeText()).toBe("这个键不能用作快捷键，换一个试试");
  });

  it.each([
    ["Esc from the window", () => key(window, "Escape", { code: "Escape" })],
    ["the program's end of capture", () => shell.emit("hotkey-capture-end")],
    ["a press outside the field", () => mouse(document.body, "mousedown")],
    ["the window losing focus", () => act(() => void window.dispatchEvent(new Event("blur")))],
  ])("cancels on %s, with one stop and the value kept", async (_name, cancel) => {
    view = render(<Holder />);
    await start();
    capture("LCtrl", true);
    cancel();
    expect(display().className).toBe("hotkey-display");
    expect(changes).toEqual([]);
    expect(count("stop_hotkey_capture")).toBe(1);
    capture("LCtrl", false);
    expect(changes).toEqual([]);
    expect(noticeText()).toBeNull();
  });

  it("on Linux keeps capturing when the program's keyboard grab takes the focus, unless the start failed", async () => {
    window.__vornask = { label: "main", platform: "linux" };
    try {
      view = render(<Holder />);
      await start();
      act(() => void window.dispatchEvent(new Event("blur")));
      expect(display().className).toBe("hotkey-display recording");
      const focused = vi.spyOn(document, "hasFocus").mockReturnValue(false);
      shell.reject("start_hotkey_capture", "没有键盘钩子");
      await settle();
      expect(display().className).toBe("hotkey-display");
      expect(count("stop_hotkey_capture")).toBe(1);
      focused.mockRestore();
    } finally {
      delete window.__vornask;
    }
  });

  it("does not cancel on a press inside its text box", async () => {
    view = render(<Holder />);
    await start();
    mouse($(".hotkey-text"), "mousedown");
    expect(display().className).toBe("hotkey-display recording");
  });

  it("cancels after 15 s even with a key held", async () => {
    vi.useFakeTimers();
    view = render(<Holder />);
    await start();
    capture("LCtrl", true);
    act(() => vi.advanceTimersByTime(14_999));
    expect(display().className).toBe("hotkey-display recording");
    act(() => vi.advanceTimersByTime(1));
    expect(display().className).toBe("hotkey-display");
    expect(count("stop_hotkey_capture")).toBe(1);
  });

  it("never asks the program to capture when the capture ended during the registrations", async () => {
    view = render(<Holder />);
    click(display());
    key(window, "Escape", { code: "Escape" });
    await settle();
    expect(count("start_hotkey_capture")).toBe(0);
    expect(count("stop_hotkey_capture")).toBe(1);
  });

  it("hands the capture over: the first field's stop goes before the second field's start", async () => {
    view = render(
      <>
        <div id="one">
          <Holder />
        </div>
        <div id="two">
          <Holder initial="RCtrl" />
        </div>
      </>,
    );
    const one = $("#one");
    const two = $("#two");
    await start(one);
    await start(two);
    expect(shell.commands().filter((c) => c.endsWith("hotkey_capture"))).toEqual([
      "start_hotkey_capture",
      "stop_hotkey_capture",
      "start_hotkey_capture",
    ]);
    expect($(".hotkey-display", one).className).toBe("hotkey-display");
    expect($(".hotkey-display", two).className).toBe("hotkey-display recording");
  });

  it.each([
    ["the display", ".hotkey-display"],
    ["the cancel button", ".btn"],
  ])("leaves with one stop on a second click on %s", async (_name, selector) => {
    view = render(<Holder />);
    await start();
    click($(selector));
    expect(display().className).toBe("hotkey-display");
    expect(count("stop_hotkey_capture")).toBe(1);
  });

  it("sends one stop when it is removed while capturing", async () => {
    view = render(<Holder />);
    await start();
    view.unmount();
    expect(count("stop_hotkey_capture")).toBe(1);
  });

  describe("typed entry", () => {
    const commit = (text: string, keyName = "Enter") => {
      const box = $(".hotkey-text") as HTMLInputElement;
      focus(box);
      type_text(box, text);
      key(box, keyName);
      if (document.activeElement === box) blur(box);
      return box;
    };

    it("reports a typed hotkey trimmed, keeping its letter case", () => {
      view = render(<Holder />);
      commit(" ctrl+alt+k ");
      expect(changes).toEqual(["ctrl+alt+k"]);
    });

    it.each([
      ["a", typing("a")],
      ["  ", null],
      ["RAlt", null],
    ])("reports nothing for %j and shows the stored value again", (text, shownNotice) => {
      view = render(<Holder />);
      const box = commit(text);
      expect(changes).toEqual([]);
      expect(box.value).toBe("RAlt");
      expect(noticeText()).toBe(shownNotice);
    });

    it("keeps a hotkey recorded while the box had the focus when the box then loses it", async () => {
      view = render(<Holder />);
      await start();
      const box = $(".hotkey-text") as HTMLInputElement;
      mouse(box, "mousedown");
      focus(box);
      capture("F9", true);
      capture("F9", false);
      blur(box);
      expect(changes).toEqual(["F9"]);
      expect(caps()).toEqual(["F9"]);
      expect(box.value).toBe("F9");
    });

    it("reverts on Escape", () => {
      view = render(<Holder />);
      const box = commit("F13", "Escape");
      expect(changes).toEqual([]);
      expect(box.value).toBe("RAlt");
    });
  });

  it("ignores capture events with the wrong shape", async () => {
    view = render(<Holder />);
    await start();
    shell.emit("hotkey-capture", null);
    shell.emit("hotkey-capture", { key: "A" });
    shell.emit("hotkey-capture", { key: 5, down: true });
    expect(noticeText()).toBe("这个键不能用作快捷键，换一个试试");
    expect(display().className).toBe("hotkey-display recording");
  });
});
