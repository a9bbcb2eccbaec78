import { useEffect, useRef, useState } from "react";
import { api } from "../api";
import { apply_mark_color, apply_theme } from "../appearance";
import { use_event } from "../events";
import type { Settings } from "../types";

// The main window until its pages arrive: it loads the settings, tells the program it is ready
// to be shown, follows the saved theme and answers the tray's quit.
export function MainShell() {
  const [settings, setSettings] = useState<Settings | undefined>(undefined);
  const readySent = useRef(false);

  use_event<null>("quit-requested", () => {
    api.quitApp().catch(() => {});
  });

  useEffect(() => {
    let alive = true;
    api.getSettings().then(
      (loaded) => {
        if (alive) setSettings(loaded);
      },
      () => {
        // stays on the loading text; the program shows the window by itself after a while
      },
    );
    return () => {
      alive = false;
    };
  }, []);

  useEffect(() => {
    if (settings && !readySent.current) {
      readySent.current = true;
      api.mainReady().catch(() => {});
    }
  }, [settings]);

  const theme = settings?.appearance?.theme || "system";
  const markColor = settings?.appearance?.markColor ?? "";
  useEffect(() => apply_theme(theme), [theme]);
  useEffect(() => apply_mark_color(markColor), [markColor]);

  if (!settings) return <div className="loading">加载中…</div>;
  return (
    <main className="placeholder">
      <img className="placeholder-icon" src="/app-icon.svg" alt="" width={64} height={64} />
      <h1>Vornask</h1>
      <p className="muted">设置页面正在开发中，敬请期待。</p>
    </main>
  );
}
