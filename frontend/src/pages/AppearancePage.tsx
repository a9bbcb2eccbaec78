import type { SettingsPageProps } from "../shell/page_props";

export function AppearancePage(_props: SettingsPageProps) {
  return (
    <div className="page">
      <div className="page-head">
        <h1>外观与动画</h1>
      </div>
    </div>
  );
}
