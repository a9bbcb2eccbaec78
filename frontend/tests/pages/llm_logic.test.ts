import { describe, expect, it } from "vitest";
import { llm_test_key, llm_usable, polish_note, prompts_open_at_start } from "../../src/pages/llm_logic";
import { account, settings } from "./fixtures";

const OFF_NOTE = "关闭时听写直接输入识别原文；改写不受影响，始终要用大模型。也可以在「应用规则」里按程序单独开关。";

describe("language-model page logic", () => {
  it.each([
    ["builtin logged out", { provider: "builtin" }, account(false), false, "用的是内置服务，登录后才会润色，现在直接输入识别原文。"],
    ["builtin, flag unknown", { provider: "builtin" }, account(true, null), true, OFF_NOTE],
    [
      "builtin, not offered",
      { provider: "builtin" },
      account(true, false),
      false,
      "服务端暂未开通润色，现在直接输入识别原文；可以先在下面改用自己的服务。",
    ],
    ["custom, model blank", { provider: "custom", baseUrl: "http://x/v1", apiKey: "k", model: "  " }, account(true), false, "还没填服务地址和模型，开了也不会润色。"],
    ["custom without key", { provider: "custom", baseUrl: "http://x/v1", model: "m" }, account(false), true, OFF_NOTE],
    ["unknown provider like custom", { provider: "other", baseUrl: "", model: "m" }, account(true), false, "还没填服务地址和模型，开了也不会润色。"],
  ])("%s", (_what, llm, acct, usable, note) => {
    const s = settings();
    Object.assign(s.llm, llm);
    expect(llm_usable(s, acct)).toBe(usable);
    expect(polish_note(s, acct)).toBe(note);
  });

  it("polishing off shows the off note whatever the service", () => {
    const s = settings();
    s.llm.enabled = false;
    expect(polish_note(s, account(false))).toBe(OFF_NOTE);
  });

  it("the test key ignores the timeout, the command prompt and the switch", () => {
    const s = settings();
    const base = llm_test_key(s, account(true));
    const other = settings();
    other.llm.timeoutSecs = 99;
    other.llm.commandPrompt = "x";
    other.llm.enabled = false;
    expect(llm_test_key(other, account(true))).toBe(base);
    other.llm.dictationPrompt = "y";
    expect(llm_test_key(other, account(true))).not.toBe(base);
  });

  it("a prompt of one blank opens the prompt fields", () => {
    const s = settings();
    expect(prompts_open_at_start(s)).toBe(false);
    s.llm.dictationPrompt = " ";
    expect(prompts_open_at_start(s)).toBe(true);
  });
});
