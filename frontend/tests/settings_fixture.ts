import type { AccountStatus, Settings } from "../src/types";

/** A whole settings record as the program sends it, with the defaults. */
export function full_settings(): Settings {
  return {
    stt: {
      provider: "builtin",
      protocol: "stream",
      finalPass: false,
      language: "zh",
      hotwords: "",
      timeoutSecs: 60,
      channels: { custom: { baseUrl: "", apiKey: "", model: "", protocol: "" } },
    },
    llm: {
      enabled: true,
      provider: "builtin",
      baseUrl: "",
      apiKey: "",
      model: "",
      temperature: 0.2,
      timeoutSecs: 60,
      extraBody: "",
      dictationPrompt: "",
      commandPrompt: "",
    },
    hotkeys: { dictation: "RAlt", command: "RCtrl", tapToLock: true, escCancel: true },
    insert: { method: "paste", applyMode: "auto", restoreClipboard: true, restoreDelayMs: 400 },
    general: { inputDevice: "", sounds: true, maxRecordSecs: 300, minRecordMs: 350, historyLimit: 1000 },
    appearance: { theme: "system", markColor: "#ff8a3d", markEffect: "fade", showDiff: true },
    rules: [],
  };
}

export function account(version: number, email = ""): AccountStatus {
  return { server: "https://a.example", loggedIn: email !== "", email, services: { stt: null, llm: null }, version };
}
