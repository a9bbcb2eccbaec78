import { platform } from "../bridge";

// The key names shared with the program's capture events and its hotkey grammar, and the
// page's own rules for building, checking and showing hotkey texts.

export const MODIFIER_ORDER = ["Ctrl", "Shift", "Alt", "Win"] as const;

const NAMED_KEYS = [
  "Space", "CapsLock", "Tab", "Backspace", "Backquote", "Minus", "Equal", "BracketLeft",
  "BracketRight", "Backslash", "Semicolon", "Quote", "Comma", "Period", "Slash", "Insert",
  "Delete", "Home", "End", "PageUp", "PageDown", "Pause", "ScrollLock", "PrintScreen",
  "NumLock", "NumpadMultiply", "NumpadAdd", "NumpadSubtract", "NumpadDecimal", "NumpadDivide",
];

/** Key names by the `code` of a keyboard event, for the codes the rules below do not cover. */
export const KEY_NAMES: Readonly<Record<string, string>> = {
  ControlLeft: "LCtrl",
  ControlRight: "RCtrl",
  ShiftLeft: "LShift",
  ShiftRight: "RShift",
  AltLeft: "LAlt",
  AltRight: "RAlt",
  MetaLeft: "LWin",
  MetaRight: "RWin",
  Escape: "Esc",
  Enter: "Enter",
  NumpadEnter: "Enter",
  ArrowUp: "Up",
  ArrowDown: "Down",
  ArrowLeft: "Left",
  ArrowRight: "Right",
  ContextMenu: "Apps",
  ...Object.fromEntries(NAMED_KEYS.map((name) => [name, name])),
};

export const KEY_LABELS: Readonly<Record<string, string>> = {
  LCtrl: "左 Ctrl",
  RCtrl: "右 Ctrl",
  LShift: "左 Shift",
  RShift: "右 Shift",
  LAlt: "左 Alt",
  RAlt: "右 Alt",
  LWin: "左 Win",
  RWin: "右 Win",
  PageUp: "PgUp",
  PageDown: "PgDn",
  Up: "↑",
  Down: "↓",
  Left: "←",
  Right: "→",
  Backquote: "`",
  Minus: "-",
  Equal: "=",
  BracketLeft: "[",
  BracketRight: "]",
  Backslash: "\\",
  Semicolon: ";",
  Quote: "'",
  Comma: ",",
  Period: ".",
  Slash: "/",
  Apps: "菜单键",
  PrintScreen: "PrtSc",
};

// A Linux desktop calls the Windows logo key Super; the key names stay those of the grammar.
const LINUX_KEY_LABELS: Readonly<Record<string, string>> = {
  LWin: "左 Super",
  RWin: "右 Super",
  Win: "Super",
};

export const TYPING_KEY_PATTERN =
  /^(?:[a-z0-9]|space|tab|enter|backspace|delete|home|end|pageup|pagedown|up|down|left|right|backquote|minus|equal|bracketleft|bracketright|backslash|semicolon|quote|comma|period|slash|numpad\w+)$/i;

export function is_sided_modifier(name: string): boolean {
  return /^[LR](?:Ctrl|Shift|Alt|Win)$/.test(name);
}

/** The hotkey text of keys listed in the order of their first press. */
export function combo_from_keys(keys: readonly string[]): string {
  const sided = keys.filter(is_sided_modifier);
  const others = keys.filter((k) => !is_sided_modifier(k));
  if (others.length === 0 && sided.length === 1) return sided[0];
  const unsided = new Set(sided.map((k) => k.slice(1)));
  const parts: string[] = MODIFIER_ORDER.filter((m) => unsided.has(m));
  if (others.length > 0) parts.push(others[others.length - 1]);
  return parts.join("+");
}

/** The key name of a keyboard event's `code`, or null for a key without one. */
export function key_from_code(code: string): string | null {
  if (Object.hasOwn(KEY_NAMES, code)) return KEY_NAMES[code];
  let m = /^Key([A-Z])$/.exec(code);
  if (m) return m[1];
  m = /^Digit([0-9])$/.exec(code);
  if (m) return m[1];
  m = /^Numpad([0-9])$/.exec(code);
  if (m) return `Numpad${m[1]}`;
  m = /^F([0-9]{1,2})$/.exec(code);
  if (m) {
    const n = Number(m[1]);
    if (n >= 1 && n <= 24) return `F${m[1]}`;
  }
  return null;
}

export function split_combo(text: string): string[] {
  return text
    .split("+")
    .map((piece) => piece.trim())
    .filter((piece) => piece !== "");
}

/** How a key name is shown on key caps and in notices. */
export function key_label(name: string): string {
  if (platform() === "linux" && Object.hasOwn(LINUX_KEY_LABELS, name)) return LINUX_KEY_LABELS[name];
  if (Object.hasOwn(KEY_LABELS, name)) return KEY_LABELS[name];
  const m = /^numpad([0-9])$/i.exec(name);
  if (m) return `小键盘 ${m[1]}`;
  return name;
}

/** The notice for a lone key that types text, or null when the page accepts the text. */
export function typing_key_notice(text: string): string | null {
  const pieces = split_combo(text);
  if (pieces.length !== 1) return null;
  const [piece] = pieces;
  if (!TYPING_KEY_PATTERN.test(piece)) return null;
  return `单独的「${key_label(piece)}」会影响正常打字，请加上 Ctrl、Alt 等修饰键`;
}
