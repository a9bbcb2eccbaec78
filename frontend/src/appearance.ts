import { api } from "./api";
import { listen, release, set_window_theme, type WindowTheme } from "./bridge";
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
    request = set_window_theme(theme as WindowTheme);
  }
  request.catch(() => {});
}

/**
 * Follows the appearance section of the saved settings: asks for it once and takes every
 * "settings-updated" after; calls `on_change` with each new value and keeps the mark colour
 * applied. The theme is left alone: only the main window follows it. The returned function
 * stops following.
 */
export function watch_appearance(on_change: (appearance: AppearanceSettings | undefined) => void): () => void {
  let alive = true;
  // An event carries settings at least as new as a fetch answered after it, so once an
  // event has arrived the fetch's answer must not overwrite it.
  let updated = false;
  const take = (appearance: AppearanceSettings | undefined) => {
    if (appearance) apply_mark_color(appearance.markColor);
    on_change(appearance);
  };
  const subscription = listen<Settings>("settings-updated", (event) => {
    if (!alive) return;
    updated = true;
    take(event.payload?.appearance);
  });
  api.getSettings().then(
    (settings) => {
      if (alive && !updated) take(settings?.appearance);
    },
    () => {
      // the mark colour keeps its default until the next "settings-updated"
    },
  );
  return () => {
    alive = false;
    release(subscription);
  };
}
