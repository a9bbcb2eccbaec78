// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from "vitest";
import { api } from "../src/api";
import type { Settings, SpeechSettings } from "../src/types";
import { FakeShell } from "./fake_shell";

const settings = { appearance: { theme: "dark" } } as unknown as Settings;
const stt = { provider: "groq" } as unknown as SpeechSettings;

// wrapper, how it is called, the command it must post, the argument object as sent
const cases: [string, () => Promise<unknown>, string, string][] = [
  ["getSettings", () => api.getSettings(), "get_settings", "{}"],
  ["saveSettings", () => api.saveSettings(settings), "save_settings", '{"settings":{"appearance":{"theme":"dark"}}}'],
  ["defaultPrompts", () => api.defaultPrompts(), "default_prompts", "{}"],
  ["listHistory", () => api.listHistory(""), "list_history", '{"query":"","apps":[],"limit":200}'],
  ["listHistory", () => api.listHistory("会议", 5, ["code", "wechat"]), "list_history", '{"query":"会议","apps":["code","wechat"],"limit":5}'],
  ["historyStats", () => api.historyStats(-5), "history_stats", '{"since":-5}'],
  ["quitApp", () => api.quitApp(), "quit_app", "{}"],
  ["deleteHistory", () => api.deleteHistory(42), "delete_history", '{"id":42}'],
  ["clearHistory", () => api.clearHistory(), "clear_history", "{}"],
  ["testStt", () => api.testStt(stt, "groq"), "test_stt", '{"stt":{"provider":"groq"},"provider":"groq"}'],
  ["testLlm", () => api.testLlm(settings, "你好"), "test_llm", '{"settings":{"appearance":{"theme":"dark"}},"sample":"你好"}'],
  ["listInputDevices", () => api.listInputDevices(), "list_input_devices", "{}"],
  ["listRunningApps", () => api.listRunningApps(), "list_running_apps", "{}"],
  ["testMicrophone", () => api.testMicrophone(""), "test_microphone", '{"device":""}'],
  ["testAllMicrophones", () => api.testAllMicrophones(), "test_all_microphones", "{}"],
  ["openMicPrivacy", () => api.openMicPrivacy(), "open_mic_privacy", "{}"],
  ["startHotkeyCapture", () => api.startHotkeyCapture(), "start_hotkey_capture", "{}"],
  ["stopHotkeyCapture", () => api.stopHotkeyCapture(), "stop_hotkey_capture", "{}"],
  ["recordButton", () => api.recordButton(true), "record_button", '{"pressed":true}'],
  ["reviewApply", () => api.reviewApply(" 文本 "), "review_apply", '{"text":" 文本 "}'],
  ["reviewCancel", () => api.reviewCancel(), "review_cancel", "{}"],
  ["getLogs", () => api.getLogs(), "get_logs", "{}"],
  ["getAutostart", () => api.getAutostart(), "get_autostart", "{}"],
  ["setAutostart", () => api.setAutostart(false), "set_autostart", '{"enabled":false}'],
  ["appInfo", () => api.appInfo(), "app_info", "{}"],
  ["accountStatus", () => api.accountStatus(), "account_status", "{}"],
  ["accountRules", () => api.accountRules(), "account_rules", "{}"],
  ["accountSendCode", () => api.accountSendCode("a@b.c", "register"), "account_send_code", '{"email":"a@b.c","purpose":"register"}'],
  ["accountRegister", () => api.accountRegister("a@b.c", "pw", "123456"), "account_register", '{"email":"a@b.c","password":"pw","code":"123456"}'],
  ["accountLogin", () => api.accountLogin("a@b.c", "pw"), "account_login", '{"email":"a@b.c","password":"pw"}'],
  ["accountResetPassword", () => api.accountResetPassword("a@b.c", "123456", "pw"), "account_reset_password", '{"email":"a@b.c","code":"123456","password":"pw"}'],
  ["accountLogout", () => api.accountLogout(), "account_logout", "{}"],
  ["accountOverview", () => api.accountOverview(), "account_overview", "{}"],
  ["mainReady", () => api.mainReady(), "main_ready", "{}"],
];

describe("api", () => {
  let shell: FakeShell;
  beforeEach(() => {
    shell = new FakeShell();
  });

  it("covers every wrapper, each posting a command of its own", () => {
    expect(new Set(cases.map(([name]) => name))).toEqual(new Set(Object.keys(api)));
    expect(new Set(cases.map(([, , cmd]) => cmd)).size).toBe(Object.keys(api).length);
  });

  it.each(cases)("%s posts %s with %s", async (_name, call, cmd, args) => {
    const result = call();
    expect(shell.posted).toHaveLength(1);
    const [posted] = shell.posted;
    expect(posted.cmd).toBe(cmd);
    // the raw text, so that key order and absent keys are checked too
    expect(posted.raw).toBe(`{"id":${posted.id},"cmd":"${cmd}","args":${args}}`);
    const answer = { any: ["value", 1, null] };
    shell.resolve(cmd, answer);
    await expect(result).resolves.toEqual(answer);
  });

  it("hands the command's failure text through unchanged", async () => {
    const result = api.deleteHistory(1);
    shell.reject("delete_history", "invalid args `id` for command `delete_history`: invalid type");
    await expect(result).rejects.toBe("invalid args `id` for command `delete_history`: invalid type");
  });
});
