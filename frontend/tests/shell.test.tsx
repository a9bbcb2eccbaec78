import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { reset_bridge } from "../src/bridge";
import { page_for_save_error } from "../src/shell/navigation";
import { MainShell } from "../src/shell/MainShell";
import type { HistoryPageProps } from "../src/pages/HistoryPage";
import { click, key, texts } from "./dom";
import { FakeShell, settle } from "./fake_shell";
import { cleanup, render } from "./render";
import { account, full_settings } from "./settings_fixture";

// The first page stands in as an editor, so the tests can change any setting.
vi.mock("../src/pages/HistoryPage", () => ({
  HistoryPage: (props: HistoryPageProps) => (
    <div className="page">
      <button id="edit-dictation" onClick={() => props.update((d) => void (d.hotkeys.dictation = "F13"))} />
      <button id="edit-hotwords" onClick={() => props.update((d) => void (d.stt.hotwords += "词"))} />
      <span id="shown-hotwords">{props.settings.stt.hotwords}</span>
      <span id="shown-hotkey">{props.hotkeys.dictation}</span>
    </div>
  ),
}));

let shell: FakeShell;
let view: ReturnType<typeof render>;

const $ = (selector: string) => view.container.querySelector(selector) as HTMLElement;
const saves = () => shell.posted.filter((p) => p.cmd === "save_settings");
const notice = () => $(".save-status")?.textContent ?? null;
const current_page = () => texts(view.container, ".nav-item.active");
const advance = (ms: number) => act(() => vi.advanceTimersByTime(ms));

async function open_shell() {
  view = render(<MainShell />);
  await settle();
  shell.resolve("get_settings", full_settings());
  shell.resolve("account_status", account(1));
  shell.resolve("app_info", { version: "1.2.3", dataDir: "/home/u/.config/com.zorvik.win", elevated: false });
  await settle();
}

async function edit(id: string) {
  click($(`#${id}`));
  await settle();
}

beforeEach(() => {
  vi.useFakeTimers();
  shell = new FakeShell();
});

afterEach(() => {
  cleanup();
  reset_bridge();
  vi.useRealTimers();
});

describe("start-up", () => {
  it("shows only the loading text until settings and account are known", async () => {
    view = render(<MainShell />);
    await settle();
    expect(view.container.textContent).toBe("加载中…");
    shell.resolve("get_settings", full_settings());
    await settle();
    expect(view.container.textContent).toBe("加载中…");
    shell.resolve("account_status", account(1));
    await settle();
    expect($(".brand-sub").textContent).toBe("v…");
    expect(current_page()).toEqual(["历史记录"]);
    shell.resolve("app_info", { version: "1.2.3", dataDir: "/d", elevated: false });
    await settle();
    expect($(".brand-sub").textContent).toBe("v1.2.3");
  });

  it("asks for the account only once its event is subscribed", async () => {
    view = render(<MainShell />);
    expect(shell.commands()).not.toContain("account_status");
    await settle();
    expect(shell.commands()).toContain("account_status");
  });

  it.each([
    ["a newer event beats an older answer", 3, 2, "new@x.cn"],
    ["an answer of equal version replaces the event", 3, 3, "answer@x.cn"],
    ["a newer answer replaces the event", 3, 4, "answer@x.cn"],
  ])("%s", async (_name, eventVersion, answerVersion, shown) => {
    view = render(<MainShell />);
    await settle();
    shell.resolve("get_settings", full_settings());
    shell.emit("account-updated", account(eventVersion, "new@x.cn"));
    shell.resolve("account_status", account(answerVersion, "answer@x.cn"));
    await settle();
    expect($(".account-label").textContent).toBe(shown);
    expect($(".account-avatar").textContent).toBe(shown[0].toUpperCase());
  });

  it("ignores an account event that is not a status", async () => {
    await open_shell();
    shell.emit("account-updated", null);
    shell.emit("account-updated", "x");
    expect($(".account-label").textContent).toBe("登录 Vornask 账号");
  });
});

describe("the save loop", () => {
  it("saves once, 400 ms after the last change, and shows the saved notice for 1.5 s", async () => {
    await open_shell();
    await edit("edit-hotwords");
    advance(300);
    await edit("edit-hotwords");
    advance(399);
    expect(saves()).toHaveLength(0);
    advance(1);
    expect(saves()).toHaveLength(1);
    expect((saves()[0].args.settings as { stt: { hotwords: string } }).stt.hotwords).toBe("词词");
    shell.resolve("save_settings", null);
    await settle();
    expect(notice()).toBe("✓ 已保存");
    advance(1499);
    expect(notice()).toBe("✓ 已保存");
    advance(1);
    expect(notice()).toBeNull();
  });

  it("sends an edit made during a save right after it, without a new wait", async () => {
    await open_shell();
    await edit("edit-hotwords");
    advance(400);
    await edit("edit-hotwords");
    advance(400);
    expect(saves()).toHaveLength(1);
    shell.resolve("save_settings", null);
    await settle();
    expect(saves()).toHaveLength(2);
    expect((saves()[1].args.settings as { stt: { hotwords: string } }).stt.hotwords).toBe("词词");
  });

  it("saves nothing when a change is undone within 400 ms", async () => {
    await open_shell();
    click($(".theme-switch button:nth-child(3)"));
    click($(".theme-switch button:nth-child(1)"));
    await settle();
    advance(1000);
    expect(saves()).toHaveLength(0);
  });

  it("shows the sidebar hotkeys of the saved settings, not of the edits", async () => {
    await open_shell();
    await edit("edit-dictation");
    expect(texts(view.container, ".shortcut-hint kbd")).toEqual(["右 Alt", "右 Ctrl"]);
    expect($("#shown-hotkey").textContent).toBe("RAlt");
    advance(400);
    shell.resolve("save_settings", null);
    await settle();
    expect(texts(view.container, ".shortcut-hint kbd")).toEqual(["F13", "右 Ctrl"]);
  });

  it("offers the page that can fix a refused hotkey, then a retry there", async () => {
    await open_shell();
    await edit("edit-dictation");
    advance(400);
    shell.reject("save_settings", "听写快捷键：快捷键格式不对：「Foo」");
    await settle();
    expect(notice()).toBe("未保存：听写快捷键：快捷键格式不对：「Foo」去修改");
    advance(5000);
    expect(saves()).toHaveLength(1);
    click($(".save-status .link-btn"));
    await settle();
    expect(current_page()).toEqual(["快捷键与输入"]);
    expect(notice()).toContain("重试");
    click($(".save-status .link-btn"));
    await settle();
    expect(saves()).toHaveLength(2);
    expect(saves()[1].raw.replace(/"id":\d+/, "")).toBe(saves()[0].raw.replace(/"id":\d+/, ""));
    shell.resolve("save_settings", null);
    await settle();
    expect(notice()).toBe("✓ 已保存");
  });

  it("clears the error notice when the edit is undone", async () => {
    await open_shell();
    click($(".theme-switch button:nth-child(3)"));
    await settle();
    advance(400);
    shell.reject("save_settings", "写入设置失败：磁盘满");
    await settle();
    expect(notice()).toBe("未保存：写入设置失败：磁盘满重试");
    click($(".theme-switch button:nth-child(1)"));
    await settle();
    expect(notice()).toBeNull();
  });

  it("the theme switch is a plain radio group: every button a tab stop, the arrow keys ignored", async () => {
    await open_shell();
    const group = $(".theme-switch");
    expect([group.className, group.getAttribute("role"), group.getAttribute("aria-label")]).toEqual([
      "segmented theme-switch",
      "radiogroup",
      "主题",
    ]);
    const buttons = [...group.querySelectorAll<HTMLButtonElement>("button")];
    expect(buttons.map((b) => [b.textContent, b.getAttribute("role"), b.getAttribute("aria-checked"), b.tabIndex])).toEqual([
      ["系统", "radio", "true", 0],
      ["浅色", "radio", "false", 0],
      ["深色", "radio", "false", 0],
    ]);
    for (const name of ["ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown"]) {
      buttons[0].focus();
      expect(key(buttons[0], name).defaultPrevented).toBe(false);
      await settle();
      expect(document.activeElement).toBe(buttons[0]);
    }
    expect(document.documentElement.hasAttribute("data-theme")).toBe(false);
    expect($(".theme-switch .active").textContent).toBe("系统");
    advance(1000);
    expect(saves()).toHaveLength(0);
  });

  it("applies the theme at once, before it is saved", async () => {
    await open_shell();
    click($(".theme-switch button:nth-child(3)"));
    await settle();
    expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
    expect(shell.last("__set_theme").args).toEqual({ theme: "dark" });
    expect(saves()).toHaveLength(0);
    expect($(".theme-switch .active").textContent).toBe("深色");
  });

  it.each([
    ["听写快捷键：快捷键不能为空", "input"],
    ["额外请求参数必须是 JSON 对象", "llm"],
    ["快捷键和额外请求参数", "input"],
    ["写入设置失败", undefined],
  ])("page_for_save_error(%j) is %j", (text, page) => {
    expect(page_for_save_error(text)).toBe(page);
  });
});

describe("quitting", () => {
  it("waits for a running save, saves later edits, then quits", async () => {
    await open_shell();
    await edit("edit-hotwords");
    advance(400);
    await edit("edit-hotwords");
    shell.emit("quit-requested");
    await settle();
    advance(150);
    await settle();
    expect(shell.commands()).not.toContain("quit_app");
    shell.resolve("save_settings", null);
    await settle();
    advance(50);
    await settle();
    // the second save sends the later edit; quitting waits for it too
    expect(saves()).toHaveLength(2);
    expect(shell.commands()).not.toContain("quit_app");
    shell.reject("save_settings", "写入设置失败");
    await settle();
    advance(50);
    await settle();
    // the quit's own flush tries the unsaved edits once more; its failure does not hold the quit
    expect(saves()).toHaveLength(3);
    shell.reject("save_settings", "写入设置失败");
    await settle();
    expect(shell.commands()).toContain("quit_app");
  });

  it("quits at once before the settings have loaded", async () => {
    view = render(<MainShell />);
    await settle();
    shell.emit("quit-requested");
    await settle();
    expect(shell.commands()).toContain("quit_app");
  });
});

describe("navigation", () => {
  it("goes to the account page from the chip and to the input page from the hotkey hints", async () => {
    await open_shell();
    click($(".account-chip"));
    expect(current_page()).toEqual(["账号"]);
    expect($(".account-chip").className).toBe("account-chip active");
    click(view.container.querySelectorAll(".shortcut-hint")[1]);
    expect(current_page()).toEqual(["快捷键与输入"]);
    const labels = texts(view.container, ".nav-item");
    expect(labels).toEqual(["历史记录", "账号", "语音识别", "大模型", "快捷键与输入", "外观与动画", "应用规则", "日志"]);
    expect(texts(view.container, ".nav-group")).toEqual(["设置", "其他"]);
  });

  // Their script comes after the first page's: the page shows once it has arrived, and a
  // second visit finds it at once.
  it.each([
    ["日志", ".logs"],
    ["外观与动画", ".page"],
  ])("opens %s, a page fetched after the first", async (label, selector) => {
    await open_shell();
    const entry = (name: string) => [...view.container.querySelectorAll(".nav-item")].find((e) => e.textContent === name)!;
    click(entry(label));
    await act(() => vi.dynamicImportSettled());
    await settle();
    expect(current_page()).toEqual([label]);
    expect($(`.content ${selector}`)).not.toBeNull();
    click(entry("历史记录"));
    click(entry(label));
    expect($(`.content ${selector}`)).not.toBeNull();
  });
});
