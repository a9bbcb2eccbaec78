// The settings pages' controls for the closed lists offer the program's values, in its order,
// and write each one as the program names it: starting from a stored text that names none, every
// option of the control is chosen in turn, and what reached the settings is held against the
// shared file of the program's lists (program_lists.json).
import { act, type ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { InputPage } from "../../src/pages/InputPage";
import { LlmPage } from "../../src/pages/LlmPage";
import { RecordPanel } from "../../src/pages/RecordPanel";
import { RulesPage } from "../../src/pages/RulesPage";
import { SpeechPage } from "../../src/pages/SpeechPage";
import type { Update } from "../../src/shell/settings_store";
import type { Settings } from "../../src/types";
import { FakeShell } from "../fake_shell";
import lists from "../program_lists.json";
import { cleanup, render } from "../render";
import { account, settings } from "./fixtures";
import { button, by_label, Host, SettingsHolder } from "./host";

/** A text no list names, so that choosing any option writes it. */
const UNNAMED = "unnamed";

interface Control {
  list: keyof typeof lists.settingsChoices;
  page: (settings: Settings, update: Update) => ReactNode;
  /** Stores `text` where the control writes. */
  store: (s: Settings, text: string) => void;
  read: (s: Settings) => string;
  /** What chooses each option, in the order shown; looked up again before every choice. */
  choosers: (container: HTMLElement) => (() => void)[];
}

function field(container: HTMLElement, label: string): HTMLElement {
  const found = [...container.querySelectorAll<HTMLElement>(".field, .rule-field")].find(
    (f) => (f.querySelector(".field-label") ?? f.querySelector("label"))?.textContent === label,
  );
  if (!found) throw new Error(`no field ${label}`);
  return found;
}

function card(container: HTMLElement, name: string): HTMLElement {
  const found = [...container.querySelectorAll<HTMLElement>(".channel-card")].find((c) =>
    c.querySelector(".channel-name")?.textContent?.startsWith(name),
  );
  if (!found) throw new Error(`no card ${name}`);
  return found;
}

/** The options of a dropdown, opening its menu. */
function dropdown(root: HTMLElement): (() => void)[] {
  act(() => root.querySelector<HTMLButtonElement>(".dropdown-button")!.click());
  return [...root.querySelectorAll(".dropdown-option")].map(
    (option) => () => option.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, button: 0 })),
  );
}

function radios(root: HTMLElement): (() => void)[] {
  return [...root.querySelectorAll<HTMLButtonElement>('[role="radio"]')].map((radio) => () => radio.click());
}

const settings_page = (page: typeof InputPage) => (st: Settings, update: Update) => page({ settings: st, update });
const service_page =
  (page: typeof LlmPage | typeof SpeechPage) =>
  (st: Settings, update: Update) =>
    page({ settings: st, update, account: account(true), onNavigate: () => {} });

const CONTROLS: [string, Control][] = [
  [
    "the input page's method",
    {
      list: "insertMethod",
      page: settings_page(InputPage),
      store: (s, text) => void (s.insert.method = text),
      read: (s) => s.insert.method,
      choosers: (c) => dropdown(field(c, "方式")),
    },
  ],
  [
    "the input page's apply mode",
    {
      list: "applyMode",
      page: settings_page(InputPage),
      store: (s, text) => void (s.insert.applyMode = text),
      read: (s) => s.insert.applyMode,
      choosers: (c) => dropdown(field(c, "应用方式")),
    },
  ],
  [
    "a rule's polishing",
    {
      list: "rulePolish",
      page: settings_page(RulesPage),
      store: (s, text) => void (s.rules = [{ name: "", apps: "", style: "", polish: text, method: "inherit" }]),
      read: (s) => s.rules[0].polish,
      choosers: (c) => radios(field(c, "润色")),
    },
  ],
  [
    "a rule's method",
    {
      list: "ruleMethod",
      page: settings_page(RulesPage),
      store: (s, text) => void (s.rules = [{ name: "", apps: "", style: "", polish: "inherit", method: text }]),
      read: (s) => s.rules[0].method,
      choosers: (c) => radios(field(c, "输入方式")),
    },
  ],
  [
    "the language model's service",
    {
      list: "llmProvider",
      page: service_page(LlmPage),
      store: (s, text) => void (s.llm.provider = text),
      read: (s) => s.llm.provider,
      choosers: (c) => radios(field(c, "使用")),
    },
  ],
  [
    "the recognition channel in use",
    {
      list: "speechProvider",
      page: service_page(SpeechPage),
      store: (s, text) => void (s.stt.provider = text),
      read: (s) => s.stt.provider,
      choosers: (c) =>
        [...c.querySelectorAll<HTMLElement>(".channel-card")].map((one) => () => button(one, "使用").click()),
    },
  ],
  [
    "the builtin service's mode",
    {
      list: "speechProtocol",
      page: service_page(SpeechPage),
      store: (s, text) => void (s.stt.protocol = text),
      read: (s) => s.stt.protocol,
      choosers: (c) => radios(field(card(c, "Vornask 内置服务"), "方式")),
    },
  ],
  [
    "the custom channel's mode",
    {
      list: "speechProtocol",
      page: service_page(SpeechPage),
      store: (s, text) => void (s.stt.channels.custom = { baseUrl: "", apiKey: "", model: "", protocol: text }),
      read: (s) => s.stt.channels.custom.protocol,
      choosers: (c) => radios(field(card(c, "自定义"), "方式")),
    },
  ],
  [
    "the record panel's mode",
    {
      list: "speechProtocol",
      page: (st, update) => <RecordPanel settings={st} update={update} />,
      store: (s, text) => void (s.stt.protocol = text),
      read: (s) => s.stt.protocol,
      choosers: (c) => radios(by_label(c, "识别方式")),
    },
  ],
];

beforeEach(() => {
  new FakeShell();
});
afterEach(cleanup);

describe("the settings pages' choices", () => {
  it.each(CONTROLS)("%s offers and writes the program's names", (_, control) => {
    const s = settings();
    control.store(s, UNNAMED);
    const holder = new SettingsHolder(s);
    const { container } = render(<Host holder={holder}>{control.page}</Host>);
    const written: string[] = [];
    let choosers = control.choosers(container);
    for (let i = 0; i < choosers.length; ++i) {
      if (i > 0) choosers = control.choosers(container);
      act(() => choosers[i]());
      written.push(control.read(holder.current));
    }
    expect(written).toEqual(lists.settingsChoices[control.list]);
  });
});
