import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { SpeechPage } from "../../src/pages/SpeechPage";
import type { AccountStatus } from "../../src/types";
import { FakeShell, settle } from "../fake_shell";
import { cleanup, render } from "../render";
import { account, settings } from "./fixtures";
import { button, Host, SettingsHolder, type_into } from "./host";

let shell: FakeShell;
let holder: SettingsHolder;
let navigated: string[];

function show(acct: AccountStatus, provider = "builtin") {
  const s = settings();
  s.stt.provider = provider;
  holder = new SettingsHolder(s);
  navigated = [];
  return render(
    <Host holder={holder}>
      {(st, update) => <SpeechPage settings={st} update={update} account={acct} onNavigate={(p) => navigated.push(p)} />}
    </Host>,
  );
}

function card(container: HTMLElement, name: string): HTMLElement {
  const found = [...container.querySelectorAll<HTMLElement>(".channel-card")].find((c) =>
    c.querySelector(".channel-name")?.textContent?.startsWith(name),
  );
  if (!found) throw new Error(`no card ${name}`);
  return found;
}

beforeEach(() => {
  shell = new FakeShell();
});
afterEach(cleanup);

describe("speech page", () => {
  it("asks for the service flags once and opens only the channel in use", () => {
    const { container } = show(account(true), "groq");
    expect(shell.commands()).toEqual(["account_rules"]);
    const open = [...container.querySelectorAll(".channel-card.open .channel-name")].map((n) => n.firstChild?.textContent);
    expect(open).toEqual(["Groq"]);
  });

  it("logged out with builtin in use: warning subline, login button and no test", () => {
    const { container } = show(account(false));
    const builtin = card(container, "Vornask 内置服务");
    const sub = builtin.querySelector(".channel-sub")!;
    expect(sub.textContent).toBe("登录免费使用 · 支持实时流式");
    expect(sub.classList.contains("channel-problem")).toBe(true);
    expect(builtin.textContent).not.toContain("测试连接");
    act(() => button(builtin, "登录免费使用").click());
    expect(navigated).toEqual(["account"]);
  });

  it("choosing a channel without a key uses it, opens it, and its test fails without a command", () => {
    const { container } = show(account(true));
    const sf = card(container, "硅基流动");
    act(() => button(sf, "使用").click());
    expect(holder.current.stt.provider).toBe("siliconflow");
    expect(sf.classList.contains("open")).toBe(true);
    expect(sf.querySelector(".channel-sub")!.textContent).toBe("还没填 API Key，展开填写后才能识别");
    act(() => button(sf, "测试连接").click());
    expect(sf.querySelector(".outcome-message")!.textContent).toBe("还没填 API Key");
    expect(sf.querySelector(".outcome-hint")).toBeNull();
    expect(shell.commands()).toEqual(["account_rules"]);
  });

  it("tests with the unsaved settings and shows steps, total and text", async () => {
    const { container } = show(account(true), "groq");
    const groq = card(container, "Groq");
    act(() => type_into(groq.querySelector<HTMLInputElement>(".secret-input input")!, "gsk_1"));
    act(() => button(groq, "测试连接").click());
    const sent = shell.last("test_stt").args as { stt: { channels: Record<string, { apiKey: string }> }; provider: string };
    expect(sent.provider).toBe("groq");
    expect(sent.stt.channels.groq.apiKey).toBe("gsk_1");
    expect(button(groq, "测试中…").disabled).toBe(true);
    shell.resolve("test_stt", {
      protocol: "http",
      endpoint: "https://api.groq.com/openai/v1/audio/transcriptions",
      steps: [
        { label: "连接", detail: "TLS", ms: 120 },
        { label: "识别", detail: "whisper", ms: 1114 },
      ],
      text: "",
    });
    await settle();
    expect(groq.querySelector(".outcome-title")!.textContent).toBe("连接正常");
    expect(groq.querySelector(".outcome-meta")!.textContent).toBe("同步转写 · 共 1.23 秒");
    expect(groq.querySelector(".outcome-foot")!.textContent).toBe("空（测试发送的是静音，属于正常）");
  });

  it("typing a key while the test runs clears it and drops the late answer", async () => {
    const { container } = show(account(true), "groq");
    const groq = card(container, "Groq");
    act(() => type_into(groq.querySelector<HTMLInputElement>(".secret-input input")!, "k1"));
    act(() => button(groq, "测试连接").click());
    act(() => type_into(groq.querySelector<HTMLInputElement>(".secret-input input")!, "k12"));
    shell.reject("test_stt", "HTTP 401 Unauthorized");
    await settle();
    expect(groq.querySelector(".outcome")).toBeNull();
  });

  it("a preset address that is no URL goes to the test as typed, and the refusal is shown as it came", async () => {
    const { container } = show(account(true), "groq");
    const groq = card(container, "Groq");
    act(() => type_into(groq.querySelector<HTMLInputElement>(".secret-input input")!, "k"));
    const address = [...groq.querySelectorAll<HTMLInputElement>("input.mono")].find((i) => i.placeholder.startsWith("https://"))!;
    act(() => type_into(address, "api.groq.com openai "));
    expect(holder.current.stt.channels.groq.baseUrl).toBe("api.groq.com openai ");
    act(() => button(groq, "测试连接").click());
    const sent = shell.last("test_stt").args as { stt: { channels: Record<string, { baseUrl: string }> } };
    expect(sent.stt.channels.groq.baseUrl).toBe("api.groq.com openai ");
    shell.reject("test_stt", "服务地址不对：api.groq.com openai");
    await settle();
    expect(groq.querySelector(".outcome-message")!.textContent).toBe("服务地址不对：api.groq.com openai");
    expect(button(groq, "测试连接").disabled).toBe(false);
  });

  it("a failed test shows the message with its advice", async () => {
    const { container } = show(account(true), "groq");
    const groq = card(container, "Groq");
    act(() => type_into(groq.querySelector<HTMLInputElement>(".secret-input input")!, "k"));
    act(() => button(groq, "测试连接").click());
    shell.reject("test_stt", "识别服务返回 401：invalid api key");
    await settle();
    expect(groq.querySelector(".outcome-title")!.textContent).toBe("连接失败");
    expect(groq.querySelector(".outcome-hint")!.textContent).toContain("检查 API Key 是否填对");
  });

  it("custom: switching to streaming creates the entry and the whole-segment toggle appears", () => {
    const { container } = show(account(true), "custom");
    const custom = card(container, "自定义 / 自建服务");
    expect(container.textContent).not.toContain("整段重识别");
    act(() => button(custom, "实时流式").click());
    expect(holder.current.stt.channels.custom).toEqual({ baseUrl: "", apiKey: "", model: "", protocol: "stream" });
    expect(container.textContent).toContain("整段重识别");
    expect(custom.textContent).toContain("/audio/transcriptions/stream");
  });

  it("a model chip writes its model; an empty model marks the default chip", () => {
    const { container } = show(account(true), "openai");
    const openai = card(container, "OpenAI");
    expect(openai.querySelector(".model-chip.active")!.textContent).toBe("gpt-4o-mini-transcribe");
    act(() => button(openai, "whisper-1").click());
    expect(holder.current.stt.channels.openai.model).toBe("whisper-1");
    expect(openai.querySelector(".model-chip.active")!.textContent).toBe("whisper-1");
  });

  it("a pasted key of blanks and line breaks counts as missing and is kept as typed", () => {
    const { container } = show(account(true), "groq");
    const groq = card(container, "Groq");
    act(() => type_into(groq.querySelector<HTMLInputElement>(".secret-input input")!, " \n\t "));
    expect(holder.current.stt.channels.groq.apiKey.trim()).toBe("");
    expect(holder.current.stt.channels.groq.apiKey).not.toBe("");
    act(() => button(groq, "测试连接").click());
    expect(groq.querySelector(".outcome-message")!.textContent).toBe("还没填 API Key");
    expect(shell.commands()).not.toContain("test_stt");
  });
});
