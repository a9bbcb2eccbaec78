import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { LlmPage } from "../../src/pages/LlmPage";
import type { AccountStatus, Settings } from "../../src/types";
import { FakeShell, settle } from "../fake_shell";
import { cleanup, render } from "../render";
import { account, settings } from "./fixtures";
import { button, Host, SettingsHolder, type_into } from "./host";

let shell: FakeShell;
let holder: SettingsHolder;

function show(acct: AccountStatus, change: (s: Settings) => void = () => {}) {
  const s = settings();
  change(s);
  holder = new SettingsHolder(s);
  return render(
    <Host holder={holder}>
      {(st, update) => <LlmPage settings={st} update={update} account={acct} onNavigate={() => {}} />}
    </Host>,
  );
}

const custom = (s: Settings) => {
  s.llm.provider = "custom";
  s.llm.baseUrl = "http://127.0.0.1:9/v1";
  s.llm.model = "qwen";
};

beforeEach(() => {
  shell = new FakeShell();
});
afterEach(cleanup);

describe("language-model page", () => {
  it("loads the built-in prompts and the service flags once", async () => {
    const { container } = show(account(true), (s) => void (s.llm.commandPrompt = "x"));
    expect(shell.commands().sort()).toEqual(["account_rules", "default_prompts"]);
    shell.resolve("default_prompts", { dictation: "整理口述", command: "按指令写" });
    await settle();
    const areas = [...container.querySelectorAll("textarea")].map((t) => t.placeholder);
    expect(areas).toContain("整理口述");
    expect(areas).toContain("按指令写");
  });

  it("builtin while logged out: the login note, the login button and no test", () => {
    const { container } = show(account(false));
    expect(container.textContent).toContain("用的是内置服务，登录后才会润色，现在直接输入识别原文。");
    expect(button(container, "登录免费使用")).toBeTruthy();
    expect(button(container, "测试润色").disabled).toBe(true);
  });

  it("tests the working settings with the sample as typed and shows the answer", async () => {
    const { container } = show(account(false), custom);
    const sample = [...container.querySelectorAll("textarea")].find((t) => t.value.startsWith("嗯那个"))!;
    act(() => type_into(sample, "  你好  "));
    act(() => button(container, "测试润色").click());
    const args = shell.last("test_llm").args as { settings: Settings; sample: string };
    expect(args.sample).toBe("  你好  ");
    expect(args.settings.llm.model).toBe("qwen");
    expect(button(container, "请求中…").disabled).toBe(true);
    shell.resolve("test_llm", { text: "", elapsedMs: 1500 });
    await settle();
    expect(container.querySelector(".outcome-meta")!.textContent).toBe("耗时 1.50 秒");
    expect(container.querySelector(".outcome-output")!.textContent).toBe("（模型返回了空内容）");
  });

  it("a garbage answer or a slow failure shows the core's message with advice", async () => {
    const { container } = show(account(false), custom);
    act(() => button(container, "测试润色").click());
    shell.reject("test_llm", "请求超时（20 秒）");
    await settle();
    expect(container.querySelector(".outcome-title")!.textContent).toBe("请求失败");
    expect(container.querySelector(".outcome-hint")!.textContent).toContain("网络慢或服务没有响应");
  });

  it("switching back to builtin hides the own-service rows and keeps their values", () => {
    const { container } = show(account(true), custom);
    expect(container.textContent).toContain("额外请求参数");
    act(() => button(container, "Vornask 内置服务").click());
    expect(container.textContent).not.toContain("额外请求参数");
    expect(holder.current.llm.baseUrl).toBe("http://127.0.0.1:9/v1");
  });

  it("the prompt fields open when a prompt is stored, and the toggle flips them", () => {
    const { container } = show(account(true), (s) => void (s.llm.dictationPrompt = " "));
    expect(button(container, "收起")).toBeTruthy();
    act(() => button(container, "收起").click());
    expect(button(container, "自定义")).toBeTruthy();
    expect(holder.current.llm.dictationPrompt).toBe(" ");
  });
});
