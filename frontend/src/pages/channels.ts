import { type Choice, SPEECH_PROVIDERS, speech_provider, type SpeechProtocol, type SpeechProvider } from "../choices";
import type { Channel, SpeechSettings } from "../types";

export interface ChannelRow {
  id: SpeechProvider;
  name: string;
  tagline: string;
  needsKey: boolean;
  supportsStream: boolean;
  defaultUrl: string;
  defaultModel: string;
  models: readonly string[];
  badge?: string;
  keyHint?: string;
}

const PRESETS: Record<SpeechProvider, Omit<ChannelRow, "id">> = {
  builtin: {
    name: "Vornask 内置服务",
    tagline: "免费 · 支持实时流式",
    needsKey: false,
    supportsStream: true,
    defaultUrl: "",
    defaultModel: "auto",
    models: [],
    badge: "默认",
  },
  siliconflow: {
    name: "硅基流动",
    tagline: "SenseVoice · 国内访问快 · 中文效果好",
    needsKey: true,
    supportsStream: false,
    defaultUrl: "https://api.siliconflow.cn/v1",
    defaultModel: "FunAudioLLM/SenseVoiceSmall",
    models: ["FunAudioLLM/SenseVoiceSmall", "TeleAI/TeleSpeechASR"],
    keyHint: "在 cloud.siliconflow.cn 的「API 密钥」里创建",
  },
  groq: {
    name: "Groq",
    tagline: "Whisper Large v3 Turbo · 识别速度很快",
    needsKey: true,
    supportsStream: false,
    defaultUrl: "https://api.groq.com/openai/v1",
    defaultModel: "whisper-large-v3-turbo",
    models: ["whisper-large-v3-turbo", "whisper-large-v3"],
    keyHint: "在 console.groq.com 的「API Keys」里创建",
  },
  openai: {
    name: "OpenAI",
    tagline: "gpt-4o-transcribe / Whisper",
    needsKey: true,
    supportsStream: false,
    defaultUrl: "https://api.openai.com/v1",
    defaultModel: "gpt-4o-mini-transcribe",
    models: ["gpt-4o-mini-transcribe", "gpt-4o-transcribe", "whisper-1"],
    keyHint: "在 platform.openai.com 的「API keys」里创建",
  },
  custom: {
    name: "自定义 / 自建服务",
    tagline: "任意 OpenAI 兼容地址 · faster-whisper、FunASR 等",
    needsKey: false,
    supportsStream: true,
    defaultUrl: "",
    defaultModel: "",
    models: [],
  },
};

/** The recognition channels, one for each preset, in the order the speech page shows them. */
export const CHANNELS: readonly ChannelRow[] = SPEECH_PROVIDERS.map((id) => ({ id, ...PRESETS[id] }));

/** The row of a channel id; an unknown id falls back to the builtin service. */
export function preset_of(id: string): ChannelRow {
  return CHANNELS.find((row) => row.id === id) ?? CHANNELS[0];
}

/** The stored entry of a channel, or an empty one. */
export function channel_settings(stt: SpeechSettings, id: string): Channel {
  const entry = stt.channels?.[id];
  return entry ?? { baseUrl: "", apiKey: "", model: "", protocol: "" };
}

/**
 * How a channel's speech travels: only the builtin service and the custom channel may stream. The
 * builtin service's text comes as stored, so a text of no mode shows as none.
 */
export function effective_protocol(stt: SpeechSettings, id: string): Choice<SpeechProtocol> {
  switch (speech_provider(id)) {
    case "builtin":
      return stt.protocol;
    case "custom":
      return channel_settings(stt, "custom").protocol === "stream" ? "stream" : "http";
    case "siliconflow":
    case "groq":
    case "openai":
    case null:
      return "http";
  }
}

/** Writes one field of a channel's entry; a channel without one gets an entry at this moment. */
export function set_channel_field(stt: SpeechSettings, id: string, field: keyof Channel, value: string): void {
  const entry = { ...channel_settings(stt, id), [field]: value };
  stt.channels = { ...(stt.channels ?? {}), [id]: entry };
}

export function set_channel_protocol(stt: SpeechSettings, id: string, mode: Choice<SpeechProtocol>): void {
  if (speech_provider(id) === "builtin") stt.protocol = mode;
  else set_channel_field(stt, id, "protocol", mode);
}

/** Why a channel cannot recognise yet, or null. */
export function channel_problem(stt: SpeechSettings, id: string, loggedIn: boolean): string | null {
  const preset = speech_provider(id);
  if (preset === "builtin") return loggedIn ? null : "还没登录 Vornask 账号";
  const row = preset_of(id);
  const entry = channel_settings(stt, id);
  if (row.id === preset && row.needsKey && entry.apiKey.trim() === "") return "还没填 API Key";
  if (preset === "custom" && entry.baseUrl.trim() === "") return "还没填服务地址";
  return null;
}

/** The line under a channel's name: its tagline, or what stops it. */
export function channel_subline(
  stt: SpeechSettings,
  row: ChannelRow,
  loggedIn: boolean,
): { text: string; warn: boolean } {
  const inUse = stt.provider === row.id;
  const problem = channel_problem(stt, row.id, loggedIn);
  if (inUse && problem !== null) {
    if (row.id === "builtin") return { text: "登录免费使用 · 支持实时流式", warn: true };
    return { text: `${problem}，展开填写后才能识别`, warn: true };
  }
  if (row.id === "builtin" && !loggedIn) return { text: "登录免费使用 · 支持实时流式", warn: false };
  return { text: row.tagline, warn: false };
}

/** The inputs a channel's connection test depends on, as the key of its test state. */
export function stt_test_key(stt: SpeechSettings, id: string, loggedIn: boolean): string {
  const entry = channel_settings(stt, id);
  return JSON.stringify([effective_protocol(stt, id), entry.baseUrl, entry.apiKey, entry.model, loggedIn]);
}

/** The model chip shown as chosen: the stored model, or the default one while none is stored. */
export function active_model(row: ChannelRow, model: string): string {
  return model === "" ? row.defaultModel : model;
}
