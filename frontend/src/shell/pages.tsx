import type { ReactNode } from "react";
import { AccountPage } from "../pages/AccountPage";
import { AppearancePage } from "../pages/AppearancePage";
import { HistoryPage } from "../pages/HistoryPage";
import { InputPage } from "../pages/InputPage";
import { LlmPage } from "../pages/LlmPage";
import { LogsPage } from "../pages/LogsPage";
import { RulesPage } from "../pages/RulesPage";
import { SpeechPage } from "../pages/SpeechPage";
import type { PageId } from "./navigation";
import type { PageContext } from "./page_props";

/** Each page of the navigation with the part of the shell's state it receives. */
export const PAGES: Readonly<Record<PageId, (c: PageContext) => ReactNode>> = {
  history: (c) => (
    <HistoryPage
      settings={c.settings}
      hotkeys={c.hotkeys}
      elevated={c.elevated}
      account={c.account}
      update={c.update}
      onNavigate={c.onNavigate}
    />
  ),
  account: (c) => <AccountPage account={c.account} />,
  stt: (c) => <SpeechPage settings={c.settings} update={c.update} account={c.account} onNavigate={c.onNavigate} />,
  llm: (c) => <LlmPage settings={c.settings} update={c.update} account={c.account} onNavigate={c.onNavigate} />,
  input: (c) => <InputPage settings={c.settings} update={c.update} />,
  appearance: (c) => <AppearancePage settings={c.settings} update={c.update} />,
  rules: (c) => <RulesPage settings={c.settings} update={c.update} />,
  logs: (c) => <LogsPage dataDir={c.dataDir} />,
};
