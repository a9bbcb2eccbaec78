import type { SettingsPageProps } from "../shell/page_props";

export type InputPageProps = SettingsPageProps;

// Stands in for the page until it is built: the shell already hands it its state.
export function InputPage(_props: InputPageProps) {
  return (
    <div className="page">
      <div className="page-head">
        <h1>快捷键与输入</h1>
        <p className="muted">这一页还在制作中。</p>
      </div>
    </div>
  );
}
