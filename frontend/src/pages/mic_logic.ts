import type { MicTest } from "../types";

const REMOTE_WORDS = ["虚拟", "virtual", "远程", "todesk", "sunlogin", "向日葵", "vb-audio", "voicemeeter"];

/** Whether a device name belongs to a virtual or remote-desktop audio device. */
export function is_remote_device(name: string): boolean {
  const lower = name.toLowerCase();
  return REMOTE_WORDS.some((word) => lower.includes(word));
}

/** A level in dB; a value the core could not give (null, not finite) means no signal. */
export function db_of(value: number | null | undefined): number {
  return typeof value === "number" && Number.isFinite(value) ? value : -120;
}

/** Rounds to a whole number, halves away from zero (-18.5 gives -19). */
export function round_half_away(x: number): number {
  const r = Math.round(Math.abs(x));
  return x < 0 ? (r === 0 ? 0 : -r) : r;
}

export function mic_has_voice(test: MicTest): boolean {
  return !test.error && test.level?.hasVoice === true;
}

export interface Verdict {
  ok: boolean;
  text: string;
}

export function mic_verdict(test: MicTest): Verdict {
  const level = test.level;
  if (test.error) return { ok: false, text: "打不开" };
  if (level?.clipped) return { ok: false, text: "满幅噪声，调低输入音量" };
  if (level?.digitalSilence) {
    return { ok: false, text: is_remote_device(test.device) ? "无声音，远程软件未转发" : "无声音，可能被屏蔽" };
  }
  const peak = round_half_away(db_of(level?.peakDb));
  if (level?.hasVoice) return { ok: true, text: `有人声 · ${peak} dB` };
  return { ok: false, text: `没听到人声 · ${peak} dB` };
}

/** The filled share of the level bar, in percent: -70 dB empty, 0 dB full. */
export function meter_percent(db: number | null | undefined): number {
  return Math.max(0, Math.min(100, ((db_of(db) + 70) / 70) * 100));
}

function spread(test: MicTest): number {
  return db_of(test.level?.loudestDb) - db_of(test.level?.floorDb);
}

/** Devices with voice first, then by the distance of loudest window to noise floor. */
export function sort_mic_results(list: readonly MicTest[]): MicTest[] {
  return list
    .map((test, index) => ({ test, index }))
    .sort((a, b) => {
      const va = mic_has_voice(a.test) ? 0 : 1;
      const vb = mic_has_voice(b.test) ? 0 : 1;
      if (va !== vb) return va - vb;
      const d = spread(b.test) - spread(a.test);
      return d !== 0 ? d : a.index - b.index;
    })
    .map((entry) => entry.test);
}

export function recommended_mic(sorted: readonly MicTest[]): MicTest | undefined {
  return sorted.find(mic_has_voice);
}

export function single_result_text(test: MicTest): string {
  return `「${test.device}」${mic_verdict(test).text}`;
}

export interface DeviceOption {
  value: string;
  label: string;
}

/** The microphone choices: system default, the devices found, and a stored one that is gone. */
export function device_options(devices: readonly string[], current: string): DeviceOption[] {
  const options = [{ value: "", label: "系统默认" }, ...devices.map((name) => ({ value: name, label: name }))];
  if (current !== "" && !devices.includes(current)) options.push({ value: current, label: `${current}（未连接）` });
  return options;
}
