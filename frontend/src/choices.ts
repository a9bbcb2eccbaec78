// The closed lists of the settings and the recording's modes, each value by the name the program
// gives it, in the program's order. The page's tests hold every list to the program's tables
// (tests/program_lists.test.ts), so neither side can rename, add or drop a value alone.

export const SPEECH_PROVIDERS = ["builtin", "siliconflow", "groq", "openai", "custom"] as const;
export const SPEECH_PROTOCOLS = ["stream", "http"] as const;
export const LLM_PROVIDERS = ["builtin", "custom"] as const;
export const INSERT_METHODS = ["paste", "type"] as const;
export const APPLY_MODES = ["auto", "confirm"] as const;
export const RULE_POLISHES = ["inherit", "on", "off"] as const;
export const RULE_METHODS = ["inherit", "paste", "type"] as const;
export const RECORDING_MODES = ["dictation", "command"] as const;
/** The main window's themes, as the shell's window theme command names them too. */
export const THEMES = ["system", "light", "dark"] as const;

/** Every list of the settings, under the name the shared file of the program's lists gives it. */
export const SETTINGS_CHOICES = {
  speechProvider: SPEECH_PROVIDERS,
  speechProtocol: SPEECH_PROTOCOLS,
  llmProvider: LLM_PROVIDERS,
  insertMethod: INSERT_METHODS,
  applyMode: APPLY_MODES,
  rulePolish: RULE_POLISHES,
  ruleMethod: RULE_METHODS,
} as const;

/** A recognition channel of the presets; a key of no preset is a custom channel of its own. */
export type SpeechProvider = (typeof SPEECH_PROVIDERS)[number];
export type SpeechProtocol = (typeof SPEECH_PROTOCOLS)[number];
export type LlmProvider = (typeof LLM_PROVIDERS)[number];
export type InsertMethod = (typeof INSERT_METHODS)[number];
export type ApplyMode = (typeof APPLY_MODES)[number];
export type RulePolish = (typeof RULE_POLISHES)[number];
export type RuleMethod = (typeof RULE_METHODS)[number];
export type RecordingMode = (typeof RECORDING_MODES)[number];
export type Theme = (typeof THEMES)[number];

/**
 * A value of one of the lists as the program stored it: the value's name, or a text that names
 * none (empty, a hand edit, a later version's word). Such a text is kept as it came, so the
 * program gets it back unchanged; the list's reader below gives the value it acts as.
 */
export type Choice<T extends string> = T | (string & {});

/** The value `text` names in `values`, or null. */
function named<T extends string>(values: readonly T[], text: unknown): T | null {
  return values.find((value) => value === text) ?? null;
}

/** A reader of what a stored text acts as: the value it names, or `otherwise`, as the program reads it. */
function acting_as<T extends string>(values: readonly T[], otherwise: T): (text: unknown) => T {
  return (text) => named(values, text) ?? otherwise;
}

/** Anything but "stream" uploads. */
export const speech_protocol = acting_as(SPEECH_PROTOCOLS, "http");
/** Anything but "builtin" is the custom endpoint. */
export const llm_provider = acting_as(LLM_PROVIDERS, "custom");
/** Anything but "type" pastes. */
export const insert_method = acting_as(INSERT_METHODS, "paste");
/** Anything but "confirm" goes in at once. */
export const apply_mode = acting_as(APPLY_MODES, "auto");
export const rule_polish = acting_as(RULE_POLISHES, "inherit");
export const rule_method = acting_as(RULE_METHODS, "inherit");
/** A mode the page does not know is shown as a dictation. */
export const recording_mode = acting_as(RECORDING_MODES, "dictation");

/** The preset a provider's text names, or null for the key of a custom channel of its own. */
export function speech_provider(text: unknown): SpeechProvider | null {
  return named(SPEECH_PROVIDERS, text);
}

/** A control's options: every value of the list, in its order, with the texts `texts` gives it. */
export function options_of<T extends string, O extends object>(
  values: readonly T[],
  texts: Record<T, O>,
): (O & { value: T })[] {
  return values.map((value) => ({ ...texts[value], value }));
}
