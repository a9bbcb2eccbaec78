import { HotkeyRecorder } from "../hotkeys/HotkeyRecorder";
import type { SettingsPageProps } from "../shell/page_props";
import { Field, Section } from "../widgets";

export type InputPageProps = SettingsPageProps;

// For now the page holds only its hotkey fields; the rest of it is still being built.
export function InputPage({ settings, update }: InputPageProps) {
  return (
    <div className="page">
      <div className="page-head">
        <h1>快捷键与输入</h1>
      </div>
      <Section title="快捷键">
        <Field label="听写" hint="说话 → 识别 → 润色 → 输入">
          <HotkeyRecorder
            value={settings.hotkeys?.dictation ?? ""}
            onChange={(text) =>
              update((draft) => {
                draft.hotkeys = { ...draft.hotkeys, dictation: text };
              })
            }
          />
        </Field>
        <Field label="改写" hint="有选中文字时按语音指令改写它，否则按指令生成内容">
          <HotkeyRecorder
            value={settings.hotkeys?.command ?? ""}
            onChange={(text) =>
              update((draft) => {
                draft.hotkeys = { ...draft.hotkeys, command: text };
              })
            }
          />
        </Field>
      </Section>
    </div>
  );
}
