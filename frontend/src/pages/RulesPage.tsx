import type { SettingsPageProps } from "../shell/page_props";

export type RulesPageProps = SettingsPageProps;

// Stands in for the page until it is built: the shell already hands it its state.
export function RulesPage(_props: RulesPageProps) {
  return (
    <div className="page">
      <div className="page-head">
        <h1>应用规则</h1>
        <p className="muted">这一页还在制作中。</p>
      </div>
    </div>
  );
}
