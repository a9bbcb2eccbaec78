import type { PageId } from "../shell/navigation";
import type { Update } from "../shell/settings_store";
import type { AccountStatus, Settings } from "../types";

export interface SpeechPageProps {
  settings: Settings;
  update: Update;
  account: AccountStatus;
  onNavigate: (page: PageId) => void;
}

// Stands in for the page until it is built: the shell already hands it its state.
export function SpeechPage(_props: SpeechPageProps) {
  return (
    <div className="page">
      <div className="page-head">
        <h1>语音识别</h1>
        <p className="muted">这一页还在制作中。</p>
      </div>
    </div>
  );
}
