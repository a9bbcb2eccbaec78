import { Fragment, useCallback, useEffect, useState } from "react";
import { api } from "../api";
import { apply_mark_color, apply_theme } from "../appearance";
import { listen, release } from "../bridge";
import { use_event } from "../events";
import type { AccountStatus, AppInfo } from "../types";
import { FIRST_PAGE, type PageId } from "./navigation";
import { load_settings_pages_after_paint, PAGES } from "./pages";
import { SaveNotice } from "./SaveNotice";
import { use_settings_store } from "./settings_store";
import { Sidebar } from "./Sidebar";
import "./shell.css";

const QUIT_WAIT_STEP_MS = 50;
const QUIT_WAIT_STEPS = 20;

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

function is_account_status(value: unknown): value is AccountStatus {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function version_of(status: AccountStatus): number {
  return typeof status.version === "number" ? status.version : 0;
}

/** The account status, kept at the newest version among events and the fetched answer. */
function use_account(): AccountStatus | undefined {
  const [account, setAccount] = useState<AccountStatus | undefined>(undefined);
  useEffect(() => {
    let alive = true;
    const take = (incoming: unknown) => {
      if (!alive || !is_account_status(incoming)) return;
      setAccount((held) => (held && version_of(held) > version_of(incoming) ? held : incoming));
    };
    const subscription = listen<AccountStatus>("account-updated", (event) => take(event.payload));
    // Fetched only once the subscription is in place, so no change between the two is missed.
    subscription.then(() => {
      if (alive) api.accountStatus().then(take, () => {});
    });
    return () => {
      alive = false;
      release(subscription);
    };
  }, []);
  return account;
}

function use_app_info(): AppInfo | undefined {
  const [info, setInfo] = useState<AppInfo | undefined>(undefined);
  useEffect(() => {
    let alive = true;
    api.appInfo().then(
      (answer) => {
        if (alive && answer && typeof answer === "object") setInfo(answer);
      },
      () => {},
    );
    return () => {
      alive = false;
    };
  }, []);
  return info;
}

export function MainShell() {
  const store = use_settings_store();
  const { working, saved, update, flush } = store;
  const account = use_account();
  const info = use_app_info();
  const [page, setPage] = useState<PageId>(FIRST_PAGE);

  const navigate = useCallback((next: PageId) => {
    // A control that reports its value on losing focus must do so before its page goes.
    const focused = document.activeElement;
    if (focused instanceof HTMLElement && focused !== document.body) focused.blur();
    setPage(next);
  }, []);

  use_event<null>("quit-requested", async () => {
    for (let i = 0; i < QUIT_WAIT_STEPS && store.saving(); i += 1) await sleep(QUIT_WAIT_STEP_MS);
    await flush();
    api.quitApp().catch(() => {});
  });

  const theme = working?.appearance?.theme || "system";
  const markColor = working?.appearance?.markColor ?? "";
  useEffect(() => apply_theme(theme), [theme]);
  useEffect(() => apply_mark_color(markColor), [markColor]);

  const setTheme = useCallback(
    (value: string) =>
      update((draft) => {
        draft.appearance = { ...draft.appearance, theme: value };
      }),
    [update],
  );

  const shown = working !== undefined && saved !== undefined && account !== undefined;
  useEffect(() => {
    if (shown) load_settings_pages_after_paint();
  }, [shown]);

  if (!shown) return <div className="loading">加载中…</div>;

  const render_page = PAGES[page];
  return (
    <div className="shell">
      <Sidebar
        page={page}
        onNavigate={navigate}
        version={info?.version}
        account={account}
        hotkeys={saved.hotkeys}
        theme={theme}
        onTheme={setTheme}
      />
      <main className="content">
        <Fragment key={page}>
          {render_page({
          settings: working,
          hotkeys: saved.hotkeys,
          update,
          account,
          onNavigate: navigate,
          elevated: info?.elevated === true,
          dataDir: typeof info?.dataDir === "string" ? info.dataDir : "",
          })}
        </Fragment>
      </main>
      <SaveNotice status={store.status} page={page} onNavigate={navigate} onRetry={() => void flush()} />
    </div>
  );
}
