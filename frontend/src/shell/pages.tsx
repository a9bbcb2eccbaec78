import { useEffect, useState, type ReactNode } from "react";
import { HistoryPage } from "../pages/HistoryPage";
import type { PageId } from "./navigation";
import type { PageContext } from "./page_props";
import type { SettingsPageId, SettingsPages } from "./settings_pages";

// The window opens on the history page; the others come in a script of their own, so the
// first page's start neither fetches nor runs their code.
let settingsPages: SettingsPages | undefined;
let settingsLoad: Promise<SettingsPages> | undefined;

/** Fetches and runs the other pages' script once; a failed fetch is tried again on the next call. */
export function load_settings_pages(): Promise<SettingsPages> {
  settingsLoad ??= import("./settings_pages").then(
    (module) => (settingsPages = module.SETTINGS_PAGES),
    (error: unknown) => {
      settingsLoad = undefined;
      throw error;
    },
  );
  return settingsLoad;
}

/**
 * Fetches the other pages once the first has been painted, so opening one later shows it at
 * once, as if it had been there all along.
 */
export function load_settings_pages_after_paint(): void {
  requestAnimationFrame(() => setTimeout(() => load_settings_pages().catch(() => {}), 0));
}

function SettingsPage({ id, context }: { id: SettingsPageId; context: PageContext }) {
  const [pages, setPages] = useState(() => settingsPages);
  useEffect(() => {
    if (pages) return;
    let alive = true;
    load_settings_pages().then(
      (loaded) => alive && setPages(() => loaded),
      () => {},
    );
    return () => {
      alive = false;
    };
  }, [pages]);
  return pages ? pages[id](context) : null;
}

const settings_page = (id: SettingsPageId) => (c: PageContext) => <SettingsPage id={id} context={c} />;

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
  account: settings_page("account"),
  stt: settings_page("stt"),
  llm: settings_page("llm"),
  input: settings_page("input"),
  appearance: settings_page("appearance"),
  rules: settings_page("rules"),
  logs: settings_page("logs"),
};
