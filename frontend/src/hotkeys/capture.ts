import { combo_from_keys } from "./vocabulary";

export const CAPTURE_TIMEOUT_MS = 15_000;
export const UNUSABLE_KEY_NOTICE = "这个键不能用作快捷键，换一个试试";

/** One capture: the keys down now and every key pressed so far, in order of first press. */
export interface Capture {
  held: Set<string>;
  pressed: string[];
  finished: boolean;
}

export function new_capture(): Capture {
  return { held: new Set(), pressed: [], finished: false };
}

export type KeyStep =
  | { kind: "ignore" }
  | { kind: "cancel" }
  | { kind: "notice"; text: string }
  | { kind: "live"; text: string }
  | { kind: "finish"; text: string };

/**
 * One reported key. The page's own key events and the program's capture events may report the
 * same key; a second press of a held key or a release of a key not held changes nothing.
 */
export function key_step(capture: Capture, name: string | null, down: boolean): KeyStep {
  if (capture.finished) return { kind: "ignore" };
  if (name === "Esc") return down ? { kind: "cancel" } : { kind: "ignore" };
  if (name === null) return down ? { kind: "notice", text: UNUSABLE_KEY_NOTICE } : { kind: "ignore" };
  if (down) {
    capture.held.add(name);
    if (!capture.pressed.includes(name)) capture.pressed.push(name);
    return { kind: "live", text: combo_from_keys(capture.pressed) };
  }
  if (!capture.held.has(name)) return { kind: "ignore" };
  capture.held.delete(name);
  if (capture.held.size === 0 && capture.pressed.length > 0) {
    return { kind: "finish", text: combo_from_keys(capture.pressed) };
  }
  return { kind: "ignore" };
}
