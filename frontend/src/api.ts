import { invoke } from "./bridge";
import type {
  AccountStatus,
  AppInfo,
  DefaultPrompts,
  HistoryEntry,
  HistoryStats,
  LlmTestResult,
  MicTest,
  RunningApp,
  ServerJson,
  Settings,
  SpeechSettings,
  SttTestResult,
} from "./types";

// One wrapper per command. Each passes its arguments under the command's own keys and hands
// back the pending result untouched: callers decide about errors, retries and staleness.
export const api = {
  getSettings: () => invoke<Settings>("get_settings"),
  saveSettings: (settings: Settings) => invoke<null>("save_settings", { settings }),
  defaultPrompts: () => invoke<DefaultPrompts>("default_prompts"),
  listHistory: (query: string, limit = 200, apps: string[] = []) =>
    invoke<HistoryEntry[]>("list_history", { query, apps, limit }),
  historyStats: (since: number) => invoke<HistoryStats>("history_stats", { since }),
  quitApp: () => invoke<null>("quit_app"),
  deleteHistory: (id: number) => invoke<null>("delete_history", { id }),
  clearHistory: () => invoke<null>("clear_history"),
  testStt: (stt: SpeechSettings, provider: string) =>
    invoke<SttTestResult>("test_stt", { stt, provider }),
  testLlm: (settings: Settings, sample: string) =>
    invoke<LlmTestResult>("test_llm", { settings, sample }),
  listInputDevices: () => invoke<string[]>("list_input_devices"),
  listRunningApps: () => invoke<RunningApp[]>("list_running_apps"),
  testMicrophone: (device: string) => invoke<MicTest>("test_microphone", { device }),
  testAllMicrophones: () => invoke<MicTest[]>("test_all_microphones"),
  openMicPrivacy: () => invoke<null>("open_mic_privacy"),
  startHotkeyCapture: () => invoke<null>("start_hotkey_capture"),
  stopHotkeyCapture: () => invoke<null>("stop_hotkey_capture"),
  recordButton: (pressed: boolean) => invoke<null>("record_button", { pressed }),
  // The review's number ties the answer to the review it belongs to; a program that sends
  // none gets none back.
  reviewApply: (text: string, id?: number) =>
    invoke<null>("review_apply", id === undefined ? { text } : { text, id }),
  reviewCancel: (id?: number) => invoke<null>("review_cancel", id === undefined ? {} : { id }),
  getLogs: () => invoke<string[]>("get_logs"),
  getAutostart: () => invoke<boolean>("get_autostart"),
  setAutostart: (enabled: boolean) => invoke<null>("set_autostart", { enabled }),
  appInfo: () => invoke<AppInfo>("app_info"),
  accountStatus: () => invoke<AccountStatus>("account_status"),
  accountRules: () => invoke<ServerJson>("account_rules"),
  accountSendCode: (email: string, purpose: string) =>
    invoke<number>("account_send_code", { email, purpose }),
  accountRegister: (email: string, password: string, code: string) =>
    invoke<AccountStatus>("account_register", { email, password, code }),
  accountLogin: (email: string, password: string) =>
    invoke<AccountStatus>("account_login", { email, password }),
  // The parameter order differs from accountRegister; only the keys reach the program.
  accountResetPassword: (email: string, code: string, password: string) =>
    invoke<AccountStatus>("account_reset_password", { email, code, password }),
  accountLogout: () => invoke<null>("account_logout"),
  accountOverview: () => invoke<ServerJson>("account_overview"),
  mainReady: () => invoke<null>("main_ready"),
};

export type Api = typeof api;
