import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { HistoryPage } from "../../src/pages/HistoryPage";
import type { AccountStatus, Settings } from "../../src/types";
import { FakeShell, settle } from "../fake_shell";
import { click, key } from "../dom";
import { cleanup, render } from "../render";
import { account, entry, settings } from "./fixtures";
import { button, by_label, Host, SettingsHolder, type_into } from "./host";

let shell: FakeShell;
let holder: SettingsHolder;

function show(acct: AccountStatus = account(true), change: (s: Settings) => void = () => {}, elevated = false) {
  const s = settings();
  change(s);
  holder = new SettingsHolder(s);
  const view = render(
    <Host holder={holder}>
      {(st, update) => (
        <HistoryPage
          settings={st}
          hotkeys={st.hotkeys}
          elevated={elevated}
          account={acct}
          update={update}
          onNavigate={() => {}}
        />
      )}
    </Host>,
  );
  return view;
}

function lists(): Array<Record<string, unknown>> {
  return shell.posted.filter((p) => p.cmd === "list_history").map((p) => p.args);
}

async function answer_list(n: number) {
  shell.resolve("list_history", Array.from({ length: n }, () => entry()));
  await settle();
}

function pick_limit(container: HTMLElement, label: string) {
  act(() => container.querySelector<HTMLButtonElement>(".keep-limit .dropdown-button")!.click());
  const option = [...container.querySelectorAll<HTMLElement>(".dropdown-option")].find((o) => o.textContent === label)!;
  act(() => option.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, button: 0 })));
}

beforeEach(() => {
  shell = new FakeShell();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("history page", () => {
  it("loads the list and today's figures at once", async () => {
    const { container } = show();
    expect(lists()).toEqual([{ query: "", apps: [], limit: 200 }]);
    const midnight = new Date();
    midnight.setHours(0, 0, 0, 0);
    expect(shell.last("history_stats").args).toEqual({ since: midnight.getTime() });
    shell.resolve("history_stats", { count: 3, chars: 12345, audioMs: 59_500 });
    await answer_list(2);
    expect(container.querySelector(".h-stats")!.textContent).toBe("今天 3 条 · 12,345 字 · 说了 1 分 0 秒");
    expect(container.querySelector(".h-day")!.textContent).toBe("今天2 条");
  });

  it("searches 150 ms after the last keystroke, widened by display names", async () => {
    vi.useFakeTimers();
    const { container } = show();
    await answer_list(1);
    const search = container.querySelector<HTMLInputElement>(".search-box input")!;
    for (const text of ["微", "微信"]) {
      act(() => type_into(search, text));
      act(() => vi.advanceTimersByTime(100));
    }
    expect(lists()).toHaveLength(1);
    act(() => vi.advanceTimersByTime(50));
    expect(lists()[1]).toEqual({ query: "微信", apps: ["wechat.exe", "weixin.exe", "wxwork.exe", "wechat", "weixin"], limit: 200 });
  });

  it.each(["%", "_", "\\"])("sends the search %j exactly as typed", async (text) => {
    vi.useFakeTimers();
    const { container } = show();
    await answer_list(1);
    act(() => type_into(container.querySelector<HTMLInputElement>(".search-box input")!, text));
    act(() => vi.advanceTimersByTime(150));
    expect(lists()[1]).toEqual({ query: text, apps: [], limit: 200 });
  });

  it("a late answer of an older search never replaces the newer list", async () => {
    vi.useFakeTimers();
    const { container } = show();
    await answer_list(1);
    const search = container.querySelector<HTMLInputElement>(".search-box input")!;
    act(() => type_into(search, "a"));
    act(() => vi.advanceTimersByTime(150));
    const older = shell.last("list_history").id;
    act(() => type_into(search, "ab"));
    act(() => vi.advanceTimersByTime(150));
    shell.resolve("list_history", [entry({ finalText: "新的" })]);
    window.__vornaskResolve!(older, true, JSON.stringify([entry({ finalText: "旧的" })]));
    await settle();
    expect(container.querySelector(".h-text")!.textContent).toBe("新的");
  });

  it("reloads with the current search on history-updated", async () => {
    const { container } = show();
    await answer_list(1);
    act(() => type_into(container.querySelector<HTMLInputElement>(".search-box input")!, "zzq"));
    await answer_list(1);
    shell.emit("history-updated");
    expect(lists().at(-1)).toEqual({ query: "zzq", apps: [], limit: 200 });
  });

  it.each([
    ["fewer listed than the choice: applied at once", 15, "最近 50 条", null, 50],
    ["below the listed count: asks", 15, "最近 10 条", "只留最近 10 条，较早的记录会被删掉，确定？", 20],
    ["0 with entries asks", 3, "不保存", "不保存会删掉现有的全部记录，确定？", 20],
    ["0 with an empty list: applied at once", 0, "不保存", null, 0],
    ["a list that could not be read: asks", null, "不保存", "不保存会删掉现有的全部记录，确定？", 20],
  ])("keep limit 20 — %s", async (_what, listed, label, question, stored) => {
    const { container } = show();
    if (listed === null) {
      shell.reject("list_history", "读取历史记录失败：database is locked");
      await settle();
    } else {
      await answer_list(listed);
    }
    pick_limit(container, label);
    if (question) expect(container.querySelector(".confirm-row")!.textContent).toContain(question);
    else expect(container.querySelector(".confirm-row")).toBeNull();
    expect(holder.current.general.historyLimit).toBe(stored);
  });

  it("a full list of 200 asks before a limit of 500 prunes rows it cannot show", async () => {
    const { container } = show(account(true), (s) => void (s.general.historyLimit = 1000));
    await answer_list(200);
    pick_limit(container, "最近 500 条");
    expect(container.querySelector(".confirm-row")!.textContent).toContain("只留最近 500 条");
    act(() => button(container, "删除").click());
    expect(holder.current.general.historyLimit).toBe(500);
    expect(container.querySelector(".confirm-row")).toBeNull();
  });

  it("clear-all asks, clears and reloads; a failed clear keeps the question", async () => {
    const { container } = show();
    await answer_list(2);
    act(() => button(container, "清空历史").click());
    act(() => button(container, "清空").click());
    shell.reject("clear_history", "数据库忙");
    await settle();
    expect(container.textContent).toContain("确定清空全部历史？");
    act(() => button(container, "清空").click());
    shell.resolve("clear_history", null);
    await settle();
    expect(container.textContent).not.toContain("确定清空全部历史？");
    expect(lists()).toHaveLength(2);
  });

  it("deletes a card at once and reloads", async () => {
    const { container } = show();
    shell.resolve("list_history", [entry({ id: 42 })]);
    await settle();
    act(() => by_label(container, "删除").click());
    expect(shell.last("delete_history").args).toEqual({ id: 42 });
    shell.resolve("delete_history", null);
    await settle();
    expect(lists()).toHaveLength(2);
  });

  it("an entry with equal texts has no view-source button; one with a selection has", async () => {
    const { container } = show();
    shell.resolve("list_history", [
      entry({ rawText: "同", finalText: "同" }),
      entry({ rawText: "同", finalText: "同", selection: "选中", mode: "command" }),
    ]);
    await settle();
    const cards = container.querySelectorAll(".h-item");
    expect(cards[0].querySelector('[aria-label="查看原文"]')).toBeNull();
    act(() => cards[1].querySelector<HTMLButtonElement>('[aria-label="查看原文"]')!.click());
    expect(cards[1].querySelector(".h-detail")!.textContent).toBe("选中的原文选中语音指令同");
  });

  it("draws first the rows that fit in the view, with each day's whole count, and the rest once that frame is painted", async () => {
    vi.useFakeTimers();
    const { container } = show();
    const inView = Math.ceil(window.innerHeight / 60) + 1;
    shell.resolve("list_history", Array.from({ length: inView + 30 }, () => entry()));
    await settle();
    expect(container.querySelectorAll(".h-item")).toHaveLength(inView);
    expect(container.querySelector(".h-day-count")!.textContent).toBe(`${inView + 30} 条`);
    await act(async () => {
      vi.advanceTimersToNextFrame();
      vi.runOnlyPendingTimers();
    });
    expect(container.querySelectorAll(".h-item")).toHaveLength(inView + 30);
    // a later list is drawn whole at once
    shell.emit("history-updated");
    shell.resolve("list_history", Array.from({ length: inView + 31 }, () => entry()));
    await settle();
    expect(container.querySelectorAll(".h-item")).toHaveLength(inView + 31);
  });

  it("shows the list within the answer's own task, before the next frame can be drawn", async () => {
    const { container } = show();
    // Outside act(), like the shell's answer: React would leave a scheduled render to a later task.
    (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = false;
    try {
      shell.resolve("list_history", [entry(), entry()]);
      for (let i = 0; i < 5; i += 1) await Promise.resolve();
      expect(container.querySelectorAll(".h-item")).toHaveLength(2);
    } finally {
      (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
    }
    await settle();
  });

  it("empty states", async () => {
    const { container } = show(account(true), (s) => void (s.general.historyLimit = 0));
    await answer_list(0);
    expect(container.querySelector(".h-empty-state")!.textContent).toContain("已设置不保存历史记录");
    expect(container.textContent).toContain("需要的话，在右上角调整保留的条数");
  });

  it("running as root, the note says only what is true: input needs no root", () => {
    const root_note = (container: HTMLElement) =>
      [...container.querySelectorAll(".hero-note")].map((n) => n.textContent).filter((t) => t!.includes("root"));
    expect(root_note(show(account(true), () => {}, true).container)).toEqual([
      "当前以 root 身份运行。输入文字不需要 root，以普通用户身份运行也能输入到任何程序。",
    ]);
    cleanup();
    expect(root_note(show().container)).toEqual([]);
  });

  it("a channel that cannot work shows its warning instead of the record button", () => {
    const { container } = show(account(true), (s) => void (s.stt.provider = "groq"));
    expect(container.querySelector(".hero-warn")!.textContent).toBe("语音识别渠道「Groq」还没填 API Key。去设置");
    expect(container.querySelector(".talk-button")).toBeNull();
  });
});

describe("record button on the history page", () => {
  function talk(container: HTMLElement) {
    return container.querySelector<HTMLButtonElement>(".talk-button")!;
  }
  function pointer(el: HTMLElement, type: string, button = 0) {
    act(() => el.dispatchEvent(new MouseEvent(type, { bubbles: true, button })));
  }
  function presses(): unknown[] {
    return shell.posted.filter((p) => p.cmd === "record_button").map((p) => p.args.pressed);
  }

  it("press, release, result and finish", async () => {
    const { container } = show();
    const b = talk(container);
    pointer(b, "pointerdown", 2);
    expect(presses()).toEqual([]);
    pointer(b, "pointerdown");
    expect(b.textContent).toBe("松开结束");
    shell.emit("hud-transcript", "边说边出");
    expect(container.querySelector(".record-output")!.textContent).toBe("边说边出");
    pointer(b, "pointerup");
    expect(b.textContent).toBe("识别中…");
    shell.emit("button-result", "最后的结果");
    shell.emit("button-finished", null);
    expect(presses()).toEqual([true, false]);
    expect(b.textContent).toBe("按住说话");
    expect(container.querySelector(".record-output")!.textContent).toBe("最后的结果");
    expect(button(container, "复制结果")).toBeTruthy();
  });

  it("gives up after the wait limit, and a late finish does not end the next press", () => {
    vi.useFakeTimers();
    const { container } = show(account(true), (s) => {
      s.stt.timeoutSecs = 30;
      s.llm.timeoutSecs = 20;
    });
    const b = talk(container);
    pointer(b, "pointerdown");
    pointer(b, "pointerup");
    act(() => vi.advanceTimersByTime(109_999));
    expect(b.textContent).toBe("识别中…");
    act(() => vi.advanceTimersByTime(1));
    expect(container.querySelector(".record-output")!.textContent).toBe("等了太久没有结果，可以再试一次");
    pointer(b, "pointerdown");
    shell.emit("button-finished", null);
    expect(b.textContent).toBe("松开结束");
  });

  it("a press the program refuses frees the button with the refusal at once", async () => {
    const { container } = show();
    const b = talk(container);
    pointer(b, "pointerdown");
    shell.reject("record_button", "录音按钮没有反应：听写没有在运行，请重启 Vornask 后再试");
    await settle();
    expect(b.textContent).toBe("按住说话");
    expect(container.querySelector(".record-output")!.textContent).toBe("录音按钮没有反应：听写没有在运行，请重启 Vornask 后再试");
    pointer(b, "pointerup");
    expect(presses()).toEqual([true]);
  });

  it("the mode switch is a plain radio group: every button a tab stop, the arrow keys ignored, off while recording", () => {
    const { container } = show();
    const group = by_label(container, "识别方式");
    expect([group.className, group.getAttribute("role")]).toEqual(["segmented", "radiogroup"]);
    const modes = [...group.querySelectorAll<HTMLButtonElement>("button")];
    const shown = () => modes.map((b) => [b.textContent, b.title, b.getAttribute("aria-checked"), b.className, b.tabIndex]);
    expect(shown()).toEqual([
      ["实时流式", "边说边出字", "true", "active", 0],
      ["同步转写", "松开后整段识别", "false", "", 0],
    ]);

    const before = JSON.stringify(holder.current);
    for (const name of ["ArrowRight", "ArrowLeft", "ArrowDown", "ArrowUp"]) {
      modes[0].focus();
      expect(key(modes[0], name).defaultPrevented).toBe(false);
      expect(document.activeElement).toBe(modes[0]);
    }
    expect(JSON.stringify(holder.current)).toBe(before);

    click(modes[1]);
    expect(holder.current.stt.protocol).toBe("http");
    expect(shown().map((b) => b.slice(2, 4))).toEqual([["false", ""], ["true", "active"]]);

    const b = talk(container);
    pointer(b, "pointerdown");
    expect(modes.map((m) => m.disabled)).toEqual([true, true]);
    click(modes[0]);
    expect(holder.current.stt.protocol).toBe("http");
    pointer(b, "pointerup");
    expect(modes.map((m) => m.disabled)).toEqual([true, true]);
    shell.emit("button-finished", null);
    expect(modes.map((m) => m.disabled)).toEqual([false, false]);
    click(modes[0]);
    expect(holder.current.stt.protocol).toBe("stream");
  });

  it("leaving the page while holding the button ends the recording", () => {
    const view = show();
    pointer(talk(view.container), "pointerdown");
    view.unmount();
    expect(presses()).toEqual([true, false]);
  });
});
