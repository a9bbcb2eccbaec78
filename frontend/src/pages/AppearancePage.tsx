import { useEffect, useRef, useState } from "react";
import { options_of, THEMES } from "../choices";
import { DiffText, MARK_COLORS, MARK_EFFECTS } from "../diff/DiffText";
import type { SettingsPageProps } from "../shell/page_props";
import type { AppearanceSettings } from "../types";
import { Dropdown, Field, Section, Segmented, Toggle } from "../widgets";
import "./appearance.css";

export const PREVIEW_RAW = "嗯那个，我们明天下午三点开会吧，呃不对，是四点，然后然后记得带上季度报表";
export const PREVIEW_FINAL = "我们明天下午四点开会吧，记得带上季度报表。";

const THEME_OPTIONS = options_of(THEMES, {
  system: { label: "跟随系统" },
  light: { label: "浅色" },
  dark: { label: "深色" },
});

export function AppearancePage({ settings, update }: SettingsPageProps) {
  const appearance: Partial<AppearanceSettings> = settings.appearance ?? {};
  const markColor = typeof appearance.markColor === "string" ? appearance.markColor : "";
  const markEffect = typeof appearance.markEffect === "string" ? appearance.markEffect : "fade";
  const showDiff = appearance.showDiff !== false;
  const [play, setPlay] = useState(1);

  // A new colour or effect replays the preview; storing the same value again does not.
  const shownChoice = useRef({ markColor, markEffect });
  useEffect(() => {
    const before = shownChoice.current;
    if (before.markColor === markColor && before.markEffect === markEffect) return;
    shownChoice.current = { markColor, markEffect };
    setPlay((p) => p + 1);
  }, [markColor, markEffect]);

  const set = <K extends keyof AppearanceSettings>(key: K, value: AppearanceSettings[K]) =>
    update((draft) => {
      draft.appearance = { ...draft.appearance, [key]: value };
    });

  return (
    <div className="page">
      <div className="page-head">
        <h1>外观与动画</h1>
        <p className="muted">
          润色完成后，浮窗会先用标记色标出被删掉的口头禅、重复和改口前的内容，再按选定的效果让它们消失，最后显示完整句子。
        </p>
      </div>

      <Section
        title="预览"
        actions={
          <button type="button" className="btn" onClick={() => setPlay((p) => p + 1)}>
            重新播放
          </button>
        }
      >
        <div className="preview-stage">
          <div className="preview-capsule hud-palette">
            <span className="preview-label">润色完成</span>
            <span className="preview-scene">聊天</span>
            <div className="preview-text">
              <span className="preview-ghost" aria-hidden="true">
                {PREVIEW_RAW}
              </span>
              <span className="preview-live">
                {showDiff ? (
                  <DiffText raw={PREVIEW_RAW} final={PREVIEW_FINAL} effect={markEffect} playKey={play} />
                ) : (
                  PREVIEW_FINAL
                )}
              </span>
            </div>
          </div>
        </div>
      </Section>

      <Section title="润色动画">
        <Field label="播放动画" hint="关闭后直接显示润色结果">
          <Toggle checked={showDiff} onChange={(on) => set("showDiff", on)} />
        </Field>
        <Field label="标记颜色" hint="被删掉的词用这个颜色标出">
          <div className="color-row">
            {MARK_COLORS.map((color) => (
              <button
                key={color}
                type="button"
                className={markColor.toLowerCase() === color ? "color-swatch active" : "color-swatch"}
                style={{ background: color }}
                aria-label={color}
                onClick={() => set("markColor", color)}
              />
            ))}
            <input
              type="color"
              className="color-picker"
              title="自定义颜色"
              value={/^#[0-9a-f]{6}$/i.test(markColor) ? markColor.toLowerCase() : "#ff8a3d"}
              onChange={(e) => set("markColor", e.target.value)}
            />
          </div>
        </Field>
        <Field label="消失效果">
          <Segmented value={markEffect} onChange={(v) => set("markEffect", v)} options={MARK_EFFECTS} />
        </Field>
      </Section>

      <Section title="配色">
        <Field label="主题" hint="也可以在左下角快速切换">
          <Dropdown value={appearance.theme ?? "system"} onChange={(v) => set("theme", v)} options={THEME_OPTIONS} />
        </Field>
      </Section>
    </div>
  );
}
