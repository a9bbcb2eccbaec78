// The rules by which a number field turns typed text into a reported number.

export interface NumberBounds {
  min?: number;
  max?: number;
  step?: number;
}

/** Digits after the decimal point of the step's decimal form: 0.1 gives 1, 50 gives 0. */
export function step_decimals(step: number): number {
  const text = String(step);
  const dot = text.indexOf(".");
  return dot < 0 ? 0 : text.length - dot - 1;
}

function parse(text: string): number | undefined {
  const trimmed = text.trim();
  if (trimmed === "") return undefined;
  const n = Number(trimmed);
  return Number.isFinite(n) ? n : undefined;
}

function clamp(n: number, { min, max }: NumberBounds): number {
  if (min !== undefined && n < min) return min;
  if (max !== undefined && n > max) return max;
  return n;
}

function snap(n: number, step: number): number {
  // The quotient is read at 9 decimals first, so 0.35 / 0.1 (3.4999…) counts as the half it
  // is; the product is written with the step's decimals and read back, so 0.34 with step 0.1
  // is exactly 0.3.
  const steps = Math.floor(Number((n / step).toFixed(9)) + 0.5);
  return Number((steps * step).toFixed(step_decimals(step)));
}

/** The number a text stands for once the field is left; the current value when it has none. */
export function normalise_number(text: string, value: number, bounds: NumberBounds): number {
  const n = parse(text);
  if (n === undefined) return value;
  return clamp(snap(n, bounds.step ?? 1), bounds);
}

/** The number to report while typing, or undefined when the text must wait for the blur. */
export function number_while_typing(text: string, bounds: NumberBounds): number | undefined {
  const n = parse(text);
  if (n === undefined) return undefined;
  if (clamp(n, bounds) !== n) return undefined;
  return snap(n, bounds.step ?? 1) === n ? n : undefined;
}
