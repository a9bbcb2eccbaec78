import { options_of, THEMES } from "../choices";
import type { AccountStatus, HotkeySettings } from "../types";
import { Icon, Keycaps, RadioButtons } from "../widgets";
import { NAVIGATION, type PageId } from "./navigation";

const THEME_OPTIONS = options_of(THEMES, {
  system: { label: "系统" },
  light: { label: "浅色" },
  dark: { label: "深色" },
});

export function Sidebar(props: {
  page: PageId;
  onNavigate: (page: PageId) => void;
  version: string | undefined;
  account: AccountStatus;
  hotkeys: HotkeySettings;
  theme: string;
  onTheme: (theme: string) => void;
}) {
  const { account, page, onNavigate } = props;
  const email = typeof account.email === "string" ? account.email : "";
  const loggedIn = account.loggedIn === true;
  return (
    <aside className="sidebar">
      <div className="brand">
        <img src="/app-icon.svg" alt="" width={28} height={28} />
        <div>
          <div className="brand-name">Vornask</div>
          <div className="brand-sub">v{props.version ?? "…"}</div>
        </div>
      </div>
      <nav className="nav">
        {NAVIGATION.map((entry) => (
          <div key={entry.id} className="nav-entry">
            {entry.group ? <div className="nav-group">{entry.group}</div> : null}
            <button
              type="button"
              className={entry.id === page ? "nav-item active" : "nav-item"}
              onClick={() => onNavigate(entry.id)}
            >
              {entry.label}
            </button>
          </div>
        ))}
      </nav>
      <div className="sidebar-foot">
        <button
          type="button"
          className={page === "account" ? "account-chip active" : "account-chip"}
          title={loggedIn ? email : undefined}
          onClick={() => onNavigate("account")}
        >
          {loggedIn ? (
            <span className="account-avatar">{Array.from(email)[0]?.toUpperCase() ?? ""}</span>
          ) : (
            <span className="account-avatar guest">
              <Icon name="user" size={14} />
            </span>
          )}
          <span className="account-label">{loggedIn ? email : "登录 Vornask 账号"}</span>
        </button>
        <button type="button" className="shortcut-hint" title="修改快捷键" onClick={() => onNavigate("input")}>
          <span>听写</span>
          <Keycaps combo={props.hotkeys?.dictation ?? ""} />
        </button>
        <button type="button" className="shortcut-hint" title="修改快捷键" onClick={() => onNavigate("input")}>
          <span>改写</span>
          <Keycaps combo={props.hotkeys?.command ?? ""} />
        </button>
        <RadioButtons
          className="theme-switch"
          label="主题"
          value={props.theme}
          options={THEME_OPTIONS}
          onChange={props.onTheme}
        />
      </div>
    </aside>
  );
}
