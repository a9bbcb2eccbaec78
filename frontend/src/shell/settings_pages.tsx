import type { ReactNode } from "react";
import { AccountPage } from "../pages/AccountPage";
import { AppearancePage } from "../pages/AppearancePage";
import { InputPage } from "../pages/InputPage";
import { LlmPage } from "../pages/LlmPage";
import { LogsPage } from "../pages/LogsPage";
import { RulesPage } from "../pages/RulesPage";
import { SpeechPage } from "../pages/SpeechPage";
import type { PageId } from "./navigation";
import type { PageContext } from "./page_props";

export type SettingsPageId = Exclude<PageId, "history">;
export type SettingsPages = Readonly<Record<SettingsPageId, (c: PageContext) => ReactNode>>;

/** Every page but the first, with the part of the shell's state each receives. */
export const SETTINGS_PAGES: SettingsPages = {
  account: (c) => <AccountPage account={c.account} />,
  stt: (c) => <SpeechPage settings={c.settings} update={c.update} account={c.account} onNavigate={c.onNavigate} />,
  llm: (c) => <LlmPage settings={c.settings} update={c.update} account={c.account} onNavigate={c.onNavigate} />,
  input: (c) => <InputPage settings={c.settings} update={c.update} />,
  appearance: (c) => <AppearancePage settings={c.settings} update={c.update} />,
  rules: (c) => <RulesPage settings={c.settings} update={c.update} />,
  logs: (c) => <LogsPage dataDir={c.dataDir} />,
};
