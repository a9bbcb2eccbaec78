import type { PageId } from "../shell/navigation";
import type { Update } from "../shell/settings_store";
import type { AccountStatus, HotkeySettings, Settings } from "../types";

export interface HistoryPageProps {
  settings: Settings;
  hotkeys: HotkeySettings;
  elevated: boolean;
  account: AccountStatus;
  update: Update;
  onNavigate: (page: PageId) => void;
}

// Stands in for the page until it is built: the shell already hands it its state.
export function HistoryPage(_props: HistoryPageProps) {
  return (
    <div className="page">
      <div className="page-head">
        <h1>历史记录</h1>
        <p className="muted">这一页还在制作中。</p>
      </div>
    </div>
  );
}
