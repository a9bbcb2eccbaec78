import { api } from "../src/api";
import type { Settings, SpeechSettings } from "../src/types";

const settings = { appearance: { theme: "dark" } } as unknown as Settings;
const stt = { provider: "groq" } as unknown as SpeechSettings;

/**
 * Every wrapper of the api, some more than once: its name, how it is called, the command it
 * must post and the argument object as sent. Between them the calls send every key each
 * command takes.
 */
export const API_CALLS: [string, () => Promise<unknown>, string, string][] = [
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
  ["reviewApply", () => api.reviewApply("文本", 3), "review_apply", '{"text":"文本","id":3}'],
  ["reviewCancel", () => api.reviewCancel(), "review_cancel", "{}"],
  ["reviewCancel", () => api.reviewCancel(3), "review_cancel", '{"id":3}'],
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
