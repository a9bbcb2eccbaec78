// Records as the desktop program sends and accepts them (JSON keys in camelCase).
import type {
  ApplyMode,
  Choice,
  InsertMethod,
  LlmProvider,
  RuleMethod,
  RecordingMode,
  RulePolish,
  SpeechProtocol,
  Theme,
} from "./choices";

export interface Channel {
  baseUrl: string;
  apiKey: string;
  model: string;
  /** Empty for the provider's own default. */
  protocol: Choice<SpeechProtocol>;
}

export interface SpeechSettings {
  /** A preset's name (choices.ts) or the key of a channel of its own. */
  provider: string;
  protocol: Choice<SpeechProtocol>;
  finalPass: boolean;
  language: string;
  hotwords: string;
  timeoutSecs: number;
  channels: Record<string, Channel>;
}

export interface LlmSettings {
  enabled: boolean;
  provider: Choice<LlmProvider>;
  baseUrl: string;
  apiKey: string;
  model: string;
  temperature: number;
  timeoutSecs: number;
  extraBody: string;
  dictationPrompt: string;
  commandPrompt: string;
}

export interface HotkeySettings {
  dictation: string;
  command: string;
  tapToLock: boolean;
  escCancel: boolean;
}

export interface InsertSettings {
  method: Choice<InsertMethod>;
  applyMode: Choice<ApplyMode>;
  restoreClipboard: boolean;
  restoreDelayMs: number;
}

export interface GeneralSettings {
  inputDevice: string;
  sounds: boolean;
  maxRecordSecs: number;
  minRecordMs: number;
  historyLimit: number;
}

export interface AppearanceSettings {
  theme: Choice<Theme>;
  markColor: string;
  markEffect: string;
  showDiff: boolean;
}

export interface AppRule {
  name: string;
  apps: string;
  style: string;
  polish: Choice<RulePolish>;
  method: Choice<RuleMethod>;
}

export interface Settings {
  stt: SpeechSettings;
  llm: LlmSettings;
  hotkeys: HotkeySettings;
  insert: InsertSettings;
  general: GeneralSettings;
  appearance: AppearanceSettings;
  rules: AppRule[];
}

export interface DefaultPrompts {
  dictation: string;
  command: string;
}

export interface HistoryEntry {
  id: number;
  createdAt: number;
  mode: Choice<RecordingMode>;
  appExe: string;
  rawText: string;
  finalText: string;
  selection: string;
  audioMs: number;
  sttMs: number;
  llmMs: number;
  status: string;
  error: string;
}

export interface HistoryStats {
  count: number;
  chars: number;
  audioMs: number;
}

export interface AppInfo {
  version: string;
  dataDir: string;
  elevated: boolean;
}

export interface BuiltinServices {
  stt: boolean | null;
  llm: boolean | null;
}

export interface AccountStatus {
  server: string;
  loggedIn: boolean;
  email: string;
  services: BuiltinServices;
  version: number;
}

export interface RunningApp {
  exe: string;
  title: string;
}

export interface LevelReport {
  peakDb: number | null;
  loudestDb: number | null;
  floorDb: number | null;
  digitalSilence: boolean;
  clipped: boolean;
  hasVoice: boolean;
}

export interface MicTest {
  device: string;
  level: LevelReport;
  error: string | null;
}

export interface SttTestStep {
  label: string;
  detail: string;
  ms: number;
}

export interface SttTestResult {
  protocol: Choice<SpeechProtocol>;
  endpoint: string;
  steps: SttTestStep[];
  text: string;
}

export interface LlmTestResult {
  text: string;
  elapsedMs: number;
}

/** What the account server sends, passed through unchanged. */
export type ServerJson = unknown;
