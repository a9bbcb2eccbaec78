import type { AccountStatus, HistoryEntry, Settings } from "../../src/types";

/** Settings as the program's defaults give them; tests change what they look at. */
export function settings(): Settings {
  return {
    stt: {
      provider: "builtin",
      protocol: "stream",
      finalPass: false,
      language: "",
      hotwords: "",
      timeoutSecs: 30,
      channels: {
        siliconflow: { baseUrl: "https://api.siliconflow.cn/v1", apiKey: "", model: "", protocol: "" },
      },
    },
    llm: {
      enabled: true,
      provider: "builtin",
      baseUrl: "",
      apiKey: "",
      model: "",
      temperature: 0.3,
      timeoutSecs: 20,
      extraBody: "",
      dictationPrompt: "",
      commandPrompt: "",
    },
    hotkeys: { dictation: "RAlt", command: "RCtrl", tapToLock: true, escCancel: true },
    insert: { method: "paste", applyMode: "auto", restoreClipboard: true, restoreDelayMs: 400 },
    general: { inputDevice: "", sounds: true, maxRecordSecs: 300, minRecordMs: 300, historyLimit: 20 },
    appearance: { theme: "light", markColor: "#ff8a3d", markEffect: "fade", showDiff: true },
    rules: [],
  };
}

export function account(loggedIn: boolean, llm: boolean | null = null, stt: boolean | null = null): AccountStatus {
  return { server: "", loggedIn, email: loggedIn ? "ada@example.com" : "", services: { stt, llm }, version: 1 };
}

let next_id = 1;

export function entry(over: Partial<HistoryEntry> = {}): HistoryEntry {
  return {
    id: next_id++,
    createdAt: Date.now(),
    mode: "dictation",
    appExe: "",
    rawText: "原文",
    finalText: "结果",
    selection: "",
    audioMs: 2300,
    sttMs: 800,
    llmMs: 0,
    status: "ok",
    error: "",
    ...over,
  };
}
