import { useEffect, useState } from "react";
import { api } from "./api";
import { listen, release, set_window_theme } from "./bridge";
import type { AppearanceSettings, Settings } from "./types";

export const DEFAULT_MARK_COLOR = "#ff8a3d";

/** Colours the removed runs of the correction animation; empty gives the default. */
export function apply_mark_color(color?: string | null): void {
  document.documentElement.style.setProperty("--mark-color", color || DEFAULT_MARK_COLOR);
}

/**
 * Sets the palette of the page and the theme of its window. "system" drops both overrides so
 * that the desktop's preference shows through. The window theme is a nicety: its failure is
 * ignored.
 */
export function apply_theme(theme: string): void {
  const root = document.documentElement;
  let request: Promise<void>;
  if (theme === "system") {
    root.removeAttribute("data-theme");
    request = set_window_theme(null);
  } else {
    root.setAttribute("data-theme", theme);
    request = set_window_theme(theme as "light" | "dark");
  }
  request.catch(() => {});
}

/**
 * The appearance section of the saved settings, undefined until known; keeps the mark colour
 * applied. The theme is left alone: only the main window follows it.
 */
export function use_appearance(): AppearanceSettings | undefined {
  const [appearance, setAppearance] = useState<AppearanceSettings | undefined>(undefined);

  useEffect(() => {
    let alive = true;
    // An event carries settings at least as new as a fetch answered after it, so once an
    // event has arrived the fetch's answer must not overwrite it.
    let updated = false;
    const subscription = listen<Settings>("settings-updated", (event) => {
      updated = true;
      setAppearance(event.payload?.appearance);
    });
    api.getSettings().then(
      (settings) => {
        if (alive && !updated) setAppearance(settings?.appearance);
      },
      () => {
        // the mark colour keeps its default until the next "settings-updated"
      },
    );
    return () => {
      alive = false;
      release(subscription);
    };
  }, []);

  useEffect(() => {
    if (appearance) apply_mark_color(appearance.markColor);
  }, [appearance]);

  return appearance;
}
