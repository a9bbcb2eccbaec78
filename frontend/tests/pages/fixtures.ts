import type { AccountStatus, HistoryEntry, Settings } from "../../src/types";
import { full_settings } from "../settings_fixture";

/** The program's default settings, with a keep limit of 20 and a SiliconFlow entry without a key. */
export function settings(): Settings {
  const s = full_settings();
  s.stt.timeoutSecs = 30;
  s.stt.channels.siliconflow = { baseUrl: "https://api.siliconflow.cn/v1", apiKey: "", model: "", protocol: "" };
  s.general.historyLimit = 20;
  s.appearance.theme = "light";
  return s;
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
