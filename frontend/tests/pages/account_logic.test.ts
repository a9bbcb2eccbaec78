import { describe, expect, it } from "vitest";
import {
  check_submission,
  code_digits,
  type FormInputs,
  mail_ready,
  minutes_text,
  missing_services_note,
  quota_count_text,
  quota_level,
  quota_seconds_text,
  quota_share,
  registered_date,
} from "../../src/pages/account_logic";

const form = (over: Partial<FormInputs>): FormInputs => ({
  mode: "login",
  email: "ada@example.com",
  password: "secret",
  confirmation: "",
  code: "",
  ...over,
});

const long = (n: number) => "x".repeat(n);

describe("account form checks", () => {
  it.each([
    ["bad e-mail", form({ email: "ada@example" }), undefined, "邮箱格式不对"],
    ["blanks and capitals pass", form({ email: "  Ada@Example.COM " }), undefined, null],
    ["empty password", form({ password: "" }), undefined, "请输入密码"],
    ["short password in login is fine", form({ password: "1" }), undefined, null],
    ["7 units", form({ mode: "register", password: long(7), confirmation: long(7) }), {}, "密码至少 8 位"],
    ["8 units", form({ mode: "register", password: long(8), confirmation: long(8) }), {}, null],
    ["72 units", form({ mode: "register", password: long(72), confirmation: long(72) }), {}, null],
    ["73 units", form({ mode: "register", password: long(73), confirmation: long(73) }), {}, "密码太长了，最多 72 位"],
    ["confirmation differs", form({ mode: "register", password: long(8), confirmation: long(9) }), {}, "两次输入的密码不一样"],
    [
      "domain not allowed",
      form({ mode: "register", email: "a@other.org", password: long(8), confirmation: long(8) }),
      { allowedDomains: ["example.com", "gmail.com"] },
      "只能用 example.com、gmail.com 邮箱注册",
    ],
    [
      "older Google mail name counts as the present one",
      form({ mode: "register", email: "a@GoogleMail.com", password: long(8), confirmation: long(8) }),
      { allowedDomains: ["gmail.com"] },
      null,
    ],
    [
      "code of five digits",
      form({ mode: "reset", password: long(8), confirmation: long(8), code: "12345" }),
      undefined,
      "请输入邮件里的 6 位验证码",
    ],
    [
      "register needs a code only when the rules say so",
      form({ mode: "register", password: long(8), confirmation: long(8), code: "" }),
      { requireEmailCode: false },
      null,
    ],
    [
      "code with blanks around",
      form({ mode: "register", password: long(8), confirmation: long(8), code: " 123456 " }),
      { requireEmailCode: true },
      null,
    ],
  ])("%s", (_what, inputs, reg, expected) => {
    expect(check_submission(inputs, reg)).toBe(expected);
  });

  it("keeps only the first six ASCII digits of a typed code", () => {
    expect(code_digits("12a3 45-67")).toBe("123456");
    expect(code_digits("１２３")).toBe("");
  });

  it.each([
    [{ emailReady: false, canResetPassword: true }, false],
    [{ emailReady: true }, true],
    [{ canResetPassword: true }, true],
    [{ emailReady: null }, false],
    [{}, false],
  ])("mail readiness %j", (reg, ready) => {
    expect(mail_ready(reg)).toBe(ready);
  });
});

describe("quota texts", () => {
  it.each([
    [0, 1800, "0 / 30 分钟"],
    [45, 1800, "45 秒 / 30 分钟"],
    [90, 600, "1.5 / 10 分钟"],
    [0.3, 0, "1 秒 · 不限"],
    [750, 0, "13 分钟 · 不限"],
    [3, 0, "3 秒 · 不限"],
  ])("seconds %s of %s", (used, limit, text) => {
    expect(quota_seconds_text(used, limit)).toBe(text);
  });

  it.each([
    [0, "0"],
    [570, "9.5"],
    [597, "10.0"],
    [603, "10"],
    [33, "0.6"],
  ])("minutes_text(%s)", (seconds, text) => {
    expect(minutes_text(seconds)).toBe(text);
  });

  it("groups counts in thousands", () => {
    expect(quota_count_text(1234, 5000)).toBe("1,234 / 5,000 次");
    expect(quota_count_text(7, 0)).toBe("7 次 · 不限");
  });

  it.each([
    [0, 0, 0, ""],
    [79, 100, 0.79, ""],
    [80, 100, 0.8, "high"],
    [150, 100, 1, "full"],
  ])("share and level of %s/%s", (used, limit, share, level) => {
    expect(quota_share(used, limit)).toBe(share);
    expect(quota_level(quota_share(used, limit))).toBe(level);
  });

  it.each([
    [{ stt: false, llm: true }, "服务端暂未开通语音识别，可以先在「语音识别」里换成自己的服务。"],
    [{ stt: true, llm: false }, "服务端暂未开通润色和改写，可以先在「大模型」里换成自己的服务。"],
    [{ stt: false, llm: false }, "服务端暂未开通语音识别和润色和改写，可以先在「语音识别」「大模型」里换成自己的服务。"],
    [{ stt: true, llm: true }, null],
  ])("missing services %j", (services, note) => {
    expect(missing_services_note(services)).toBe(note);
  });

  it("writes the registration date as a zh-CN short date and ignores what is no time", () => {
    expect(registered_date(new Date(2025, 2, 5, 12).getTime())).toBe("2025/3/5");
    expect(registered_date("garbage")).toBe("");
    expect(registered_date({})).toBe("");
  });
});
