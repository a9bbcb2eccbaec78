import { describe, expect, it } from "vitest";
import {
  device_options,
  meter_percent,
  mic_verdict,
  recommended_mic,
  round_half_away,
  single_result_text,
  sort_mic_results,
} from "../../src/pages/mic_logic";
import type { LevelReport, MicTest } from "../../src/types";

function mic(device: string, level: Partial<LevelReport> = {}, error: string | null = null): MicTest {
  return {
    device,
    level: { peakDb: -20, loudestDb: -30, floorDb: -60, digitalSilence: false, clipped: false, hasVoice: false, ...level },
    error,
  };
}

describe("microphone verdict", () => {
  it.each([
    ["error first", mic("A", { hasVoice: true }, "打开麦克风失败：x"), false, "打不开"],
    ["clipping before silence", mic("A", { clipped: true, digitalSilence: true }), false, "满幅噪声，调低输入音量"],
    ["silent remote device", mic("CABLE Output (VB-Audio Virtual Cable)", { digitalSilence: true }), false, "无声音，远程软件未转发"],
    ["silent ToDesk", mic("ToDesk 麦克风", { digitalSilence: true }), false, "无声音，远程软件未转发"],
    ["silent plain microphone", mic("USB 麦克风", { digitalSilence: true }), false, "无声音，可能被屏蔽"],
    ["voice, half rounds away from zero", mic("A", { hasVoice: true, peakDb: -18.5 }), true, "有人声 · -19 dB"],
    ["no voice at -120", mic("A", { peakDb: -120 }), false, "没听到人声 · -120 dB"],
    ["a missing level reads -120", mic("A", { peakDb: null }), false, "没听到人声 · -120 dB"],
    ["a small negative is 0", mic("A", { hasVoice: true, peakDb: -0.4 }), true, "有人声 · 0 dB"],
  ])("%s", (_what, test, ok, text) => {
    expect(mic_verdict(test)).toEqual({ ok, text });
  });

  it.each([
    [-18.5, -19],
    [-18.49, -18],
    [18.5, 19],
    [2.5, 3],
    [-0.5, -1],
  ])("rounds %s to %s", (x, r) => {
    expect(round_half_away(x)).toBe(r);
  });

  it("names the device in corner brackets", () => {
    expect(single_result_text(mic("Mic", { hasVoice: true, peakDb: -18 }))).toBe("「Mic」有人声 · -18 dB");
  });

  it.each([
    [-80, 0],
    [-70, 0],
    [-35, 50],
    [0, 100],
    [5, 100],
    [null, 0],
  ])("meter of %s dB is %s%%", (db, pct) => {
    expect(meter_percent(db)).toBe(pct);
  });
});

describe("test of all microphones", () => {
  it("puts voiced devices first, by their spread, and recommends the best", () => {
    const a = mic("A", { hasVoice: true, loudestDb: -20, floorDb: -60 });
    const b = mic("B", { loudestDb: -10, floorDb: -15 });
    const c = mic("C", { hasVoice: true, loudestDb: -30, floorDb: -50 });
    const sorted = sort_mic_results([b, c, a]);
    expect(sorted.map((m) => m.device)).toEqual(["A", "C", "B"]);
    expect(recommended_mic(sorted)?.device).toBe("A");
  });

  it("keeps the core's order on equal keys, and a failed device has no voice", () => {
    const x = mic("X", { hasVoice: true }, "打开麦克风失败：gone");
    const y = mic("Y");
    const z = mic("Z");
    expect(sort_mic_results([x, y, z]).map((m) => m.device)).toEqual(["X", "Y", "Z"]);
    expect(recommended_mic(sort_mic_results([x, y, z]))).toBeUndefined();
  });
});

describe("microphone choices", () => {
  it("keeps a stored device that is gone, marked as not connected", () => {
    expect(device_options(["A", "B"], "Old")).toEqual([
      { value: "", label: "系统默认" },
      { value: "A", label: "A" },
      { value: "B", label: "B" },
      { value: "Old", label: "Old（未连接）" },
    ]);
    expect(device_options(["A"], "A")).toHaveLength(2);
    expect(device_options([], "")).toEqual([{ value: "", label: "系统默认" }]);
  });
});
