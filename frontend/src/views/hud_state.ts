import { recording_mode, type RecordingMode } from "../choices";

/** The phases the program sends, in its order. */
export const HUD_PHASES = ["recording", "locked", "working", "done", "warn", "error"] as const;
export type HudPhase = (typeof HUD_PHASES)[number];

/** The payload of "hud-state": six strings, the first one of the phases. */
export interface HudState {
  phase: HudPhase;
  mode: RecordingMode;
  text: string;
  detail: string;
  raw: string;
  scene: string;
}

export const ACTIVE_PHASES: readonly HudPhase[] = ["recording", "locked", "working"];
export const LIVE_PHASES: readonly HudPhase[] = ["recording", "locked"];

/** A detail longer than this, shown without text in a warning or error, becomes a notice. */
export const NOTICE_MIN_LENGTH = 16;

const text_field = (value: unknown) => (typeof value === "string" ? value : "");

/** A phase the page does not know is drawn as the error it can only be. */
const phase_field = (value: unknown): HudPhase =>
  HUD_PHASES.find((phase) => phase === value) ?? "error";

/**
 * A HUD state from whatever the event carried; a field missing or of another type is empty, a
 * phase missing or unknown is "error" and a mode missing or unknown is "dictation".
 */
export function read_hud_state(payload: unknown): HudState | null {
  if (typeof payload !== "object" || payload === null || Array.isArray(payload)) return null;
  const p = payload as Record<string, unknown>;
  return {
    phase: phase_field(p.phase),
    mode: recording_mode(p.mode),
    text: text_field(p.text),
    detail: text_field(p.detail),
    raw: text_field(p.raw),
    scene: text_field(p.scene),
  };
}

const MODE_LABELS: Record<RecordingMode, string> = { dictation: "听写", command: "改写" };

export interface CapsuleContent {
  modeLabel: string;
  shownText: string;
  hasText: boolean;
  notice: boolean;
}

/** What the capsule shows for a state and the live transcript of the recording. */
export function capsule_content(state: HudState, transcript: string): CapsuleContent {
  let shownText = "";
  if (state.text !== "") shownText = state.text;
  else if (ACTIVE_PHASES.includes(state.phase)) shownText = transcript;
  const hasText = shownText.trim() !== "";
  const notice =
    !hasText && (state.phase === "warn" || state.phase === "error") && state.detail.length > NOTICE_MIN_LENGTH;
  return { modeLabel: MODE_LABELS[state.mode], shownText, hasText, notice };
}

export const LEVEL_BAR_WEIGHTS: readonly number[] = Array.from({ length: 9 }, (_, k) => 1 - (Math.abs(k - 4) / 4) * 0.55);

export const BAR_REST_SCALE = 0.12;

/** The next smoothed level: a fast attack and a slow release, per frame. */
export function smooth_level(smoothed: number, target: number): number {
  return smoothed + (target - smoothed) * (target > smoothed ? 0.45 : 0.12);
}

/** The vertical scale of bar k at frame time t (ms) for a smoothed level. */
export function bar_scale(level: number, k: number, t: number): number {
  const wobble = 0.75 + 0.25 * Math.sin(t / 140 + 1.7 * k);
  const scale = level * LEVEL_BAR_WEIGHTS[k] * wobble * 1.25;
  return Math.min(1, Math.max(BAR_REST_SCALE, scale));
}
