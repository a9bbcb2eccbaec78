import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AccountPage } from "../../src/pages/AccountPage";
import { FakeShell, settle } from "../fake_shell";
import { cleanup, render } from "../render";
import { account } from "./fixtures";
import { button, type_into } from "./host";

let shell: FakeShell;

function inputs(container: HTMLElement): HTMLInputElement[] {
  return [...container.querySelectorAll<HTMLInputElement>("form input")];
}

beforeEach(() => {
  shell = new FakeShell();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("account form", () => {
  it("logs in with the e-mail trimmed and the password as typed", async () => {
    const { container } = render(<AccountPage account={account(false)} />);
    expect(shell.commands()).toEqual(["account_rules"]);
    const [email, password] = inputs(container);
    act(() => type_into(email, "  Ada@Example.com "));
    act(() => type_into(password, " pw "));
    act(() => container.querySelector("form")!.requestSubmit());
    expect(shell.last("account_login").args).toEqual({ email: "Ada@Example.com", password: " pw " });
    expect(button(container, "登录中…").disabled).toBe(true);
    shell.reject("account_login", "邮箱或密码不对");
    await settle();
    expect(container.querySelector('[role="alert"]')!.textContent).toBe("邮箱或密码不对");
    expect(container.querySelector<HTMLButtonElement>("form button[type=submit]")!.disabled).toBe(false);
  });

  it("refuses a bad e-mail without a command", () => {
    const { container } = render(<AccountPage account={account(false)} />);
    act(() => type_into(inputs(container)[0], "ada@"));
    act(() => container.querySelector("form")!.requestSubmit());
    expect(container.querySelector('[role="alert"]')!.textContent).toBe("邮箱格式不对");
    expect(shell.commands()).toEqual(["account_rules"]);
  });

  it("register with a code: sends the code, counts down, and registers with the digits", async () => {
    vi.useFakeTimers();
    const { container } = render(<AccountPage account={account(false)} />);
    shell.resolve("account_rules", { registration: { open: true, requireEmailCode: true, emailReady: true } });
    await settle();
    act(() => button(container, "注册").click());
    const [email, code] = inputs(container);
    act(() => type_into(email, "ada@example.com"));
    act(() => button(container, "获取验证码").click());
    expect(shell.last("account_send_code").args).toEqual({ email: "ada@example.com", purpose: "register" });
    shell.resolve("account_send_code", 2);
    await settle();
    expect(container.querySelector('[role="status"]')!.textContent).toBe(
      "验证码已发到 ada@example.com，10 分钟内有效。没收到的话，看看垃圾邮件。",
    );
    expect(button(container, "2 秒后重发").disabled).toBe(true);
    act(() => vi.advanceTimersByTime(1000));
    expect(button(container, "1 秒后重发")).toBeTruthy();
    act(() => vi.advanceTimersByTime(1000));
    expect(button(container, "获取验证码").disabled).toBe(false);
    act(() => type_into(code, "12a3 45-67"));
    expect(code.value).toBe("123456");
    const [, , password, confirmation] = inputs(container);
    act(() => type_into(password, "longenough"));
    act(() => type_into(confirmation, "longenough"));
    act(() => container.querySelector("form")!.requestSubmit());
    expect(shell.last("account_register").args).toEqual({ email: "ada@example.com", password: "longenough", code: "123456" });
  });

  it.each<[unknown, string]>([
    [{ registration: { open: false } }, "暂时不开放注册，已经有账号的可以直接登录。"],
    [{ registration: {} }, "暂时不开放注册，已经有账号的可以直接登录。"],
    [{}, "暂时不开放注册，已经有账号的可以直接登录。"],
    [null, "暂时不开放注册，已经有账号的可以直接登录。"],
    [
      { registration: { open: true, requireEmailCode: true } },
      "注册需要邮箱验证，验证邮件还在准备中，暂时注册不了，请稍后再来。已经有账号的可以直接登录。",
    ],
  ])("register mode with the rules %j shows its note and no form", async (rules, note) => {
    const { container } = render(<AccountPage account={account(false)} />);
    shell.resolve("account_rules", rules);
    await settle();
    act(() => button(container, "注册").click());
    expect(container.textContent).toContain(note);
    expect(container.querySelector("form")).toBeNull();
  });

  it("rules that fail: the error with a retry, login still usable, no reset link", async () => {
    const { container } = render(<AccountPage account={account(false)} />);
    shell.reject("account_rules", "连接账号服务失败：超时");
    await settle();
    expect(container.textContent).toContain("连接账号服务失败：超时");
    expect(container.textContent).not.toContain("忘记密码？");
    act(() => button(container, "重试").click());
    expect(shell.commands()).toEqual(["account_rules", "account_rules"]);
    shell.resolve("account_rules", { registration: { open: true, canResetPassword: true } });
    await settle();
    expect(container.textContent).not.toContain("连接账号服务失败");
    act(() => button(container, "忘记密码？").click());
    expect(container.querySelector("h2")!.textContent).toBe("找回密码");
  });
});

describe("account dashboard", () => {
  it("shows the profile, the quotas and the missing service", async () => {
    const { container } = render(<AccountPage account={account(true)} />);
    expect(shell.commands()).toEqual(["account_overview"]);
    shell.resolve("account_overview", {
      user: { createdAt: new Date(2025, 0, 9).getTime() },
      today: { sttSeconds: 1500, llmRequests: 12 },
      limits: { sttSeconds: 1800, llmRequests: 0 },
      services: { stt: true, llm: false },
    });
    await settle();
    expect(container.querySelector(".profile-meta")!.textContent).toBe("注册于 2025/1/9");
    expect(container.querySelector(".profile-avatar")!.textContent).toBe("A");
    const values = [...container.querySelectorAll(".quota-value")].map((v) => [v.textContent, v.className]);
    expect(values).toEqual([
      ["25 / 30 分钟", "quota-value high"],
      ["未开通", "quota-value"],
    ]);
    expect(container.querySelector('[role="progressbar"]')!.getAttribute("aria-valuenow")).toBe("83");
    expect(container.textContent).toContain("服务端暂未开通润色和改写，可以先在「大模型」里换成自己的服务。");
  });

  it("a garbage overview does not break the page", async () => {
    const { container } = render(<AccountPage account={account(true)} />);
    shell.resolve("account_overview", "<html>oops</html>");
    await settle();
    expect(container.textContent).toContain("今天的免费额度");
    expect(container.querySelector(".profile-meta")!.textContent).toBe("注册于 ");
  });

  it("logs out and enables the button again when that fails", async () => {
    const { container } = render(<AccountPage account={account(true)} />);
    act(() => button(container, "退出登录").click());
    expect(button(container, "退出中…").disabled).toBe(true);
    shell.reject("account_logout", "x");
    await settle();
    expect(button(container, "退出登录").disabled).toBe(false);
  });
});
