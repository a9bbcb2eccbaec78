// @vitest-environment jsdom
// The page's lists of the program's own, held against the file the program's tests hold its
// tables against (tests/platform/gtk/page_lists_test.cpp), so neither side can change a list
// without a test failing: the commands with the keys of their arguments, the commands a page
// sends to its own window and the themes it names there, the events the program sends, the key
// names of the hotkey grammar, the HUD's phases, the names of the settings' closed lists and the
// recording's modes. That the settings pages' controls
// offer and write exactly these names is held in tests/pages/settings_choices.test.tsx.
import { readFileSync } from "node:fs";
import { beforeEach, describe, expect, it } from "vitest";
import { apply_theme } from "../src/appearance";
import { announce_listening, set_window_shape, set_window_theme } from "../src/bridge";
import { RECORDING_MODES, SETTINGS_CHOICES, THEMES } from "../src/choices";
import { key_from_code, KEY_LABELS, KEY_NAMES } from "../src/hotkeys/vocabulary";
import { PAGE_EVENTS } from "../src/page_events";
import { ACTIVE_PHASES, HUD_PHASES, LIVE_PHASES } from "../src/views/hud_state";
import { API_CALLS } from "./api_calls";
import { FakeShell } from "./fake_shell";
import lists from "./program_lists.json";

// Read from disk: under Vitest a stylesheet imported with ?raw comes as "".
const hud_css = readFileSync(`${import.meta.dirname}/../src/views/hud.css`, "utf8");

/** Each command posted with the keys its arguments went under, every post's keys together. */
function keys_by_command(shell: FakeShell): Record<string, string[]> {
  const keys: Record<string, Set<string>> = {};
  for (const { cmd, args } of shell.posted) {
    keys[cmd] ??= new Set();
    for (const key of Object.keys(args)) keys[cmd].add(key);
  }
  return Object.fromEntries(Object.entries(keys).map(([cmd, set]) => [cmd, [...set].sort()]));
}

function sorted_keys(table: Record<string, string[]>): Record<string, string[]> {
  return Object.fromEntries(Object.entries(table).map(([cmd, keys]) => [cmd, [...keys].sort()]));
}

describe("the program's lists", () => {
  let shell: FakeShell;
  beforeEach(() => {
    shell = new FakeShell();
  });

  it("has a wrapper for every command, posting the keys the program reads", () => {
    for (const [, call] of API_CALLS) void call().catch(() => {});
    expect(keys_by_command(shell)).toEqual(sorted_keys(lists.commands));
  });

  it("sends the window commands with the keys the shell reads", () => {
    void set_window_theme("dark").catch(() => {});
    void set_window_shape([]).catch(() => {});
    announce_listening();
    expect(keys_by_command(shell)).toEqual(sorted_keys(lists.windowCommands));
  });

  it("names the themes as the window command reads them, and sends no other", () => {
    expect(THEMES).toEqual(lists.themes);
    for (const theme of THEMES) apply_theme(theme);
    const sent = shell.posted.filter((p) => p.cmd === "__set_theme").map((p) => p.args.theme);
    expect(sent).toHaveLength(THEMES.length);
    // null is the one value besides the names: no theme, the desktop's own
    for (const theme of sent) if (theme !== null) expect(lists.themes).toContain(theme);
  });

  it("listens for the events by the names the program sends them under", () => {
    expect(PAGE_EVENTS).toEqual(lists.events);
  });

  it("names keys as the hotkey grammar does", () => {
    const letters = Array.from({ length: 26 }, (_, i) => `Key${String.fromCharCode(65 + i)}`);
    const digits = Array.from({ length: 10 }, (_, i) => [`Digit${i}`, `Numpad${i}`]).flat();
    const functions = Array.from({ length: 24 }, (_, i) => `F${i + 1}`);
    const codes = [...Object.keys(KEY_NAMES), ...letters, ...digits, ...functions];
    const named = new Set(codes.map(key_from_code).filter((name) => name !== null));
    expect([...named].sort()).toEqual([...lists.keyNames].sort());
    for (const name of Object.keys(KEY_LABELS)) expect(lists.keyNames).toContain(name);
  });

  it("knows the HUD's phases and draws no other", () => {
    expect(HUD_PHASES).toEqual(lists.hudPhases);
    const styled = [...hud_css.matchAll(/\.phase-([a-z]+)/g)].map((m) => m[1]);
    expect(styled).not.toEqual([]);
    for (const phase of [...ACTIVE_PHASES, ...LIVE_PHASES, ...styled]) expect(lists.hudPhases).toContain(phase);
  });

  it("names the settings' choices and the recording's modes as the program does", () => {
    expect(SETTINGS_CHOICES).toEqual(lists.settingsChoices);
    expect(RECORDING_MODES).toEqual(lists.recordingModes);
  });
});
