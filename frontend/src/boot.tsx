import { useEffect, type ComponentType, type ReactNode } from "react";
import { createRoot } from "react-dom/client";
import { announce_listening, window_label } from "./bridge";
import { MainShell } from "./shell/MainShell";
import { request_first_settings } from "./shell/settings_store";

export interface WindowView {
  rootClass: string;
  View: ComponentType;
}

/**
 * The view of a window by its label; every label but "hud" and "review" is the main window.
 * The floating windows' views come in scripts of their own, fetched by the window that shows
 * them: the main window, whose start the user waits for, neither fetches nor runs their code.
 */
export async function view_for_label(label: string): Promise<WindowView> {
  switch (label) {
    case "hud":
      return { rootClass: "hud-root", View: (await import("./views/HudView")).HudView };
    case "review":
      return { rootClass: "review-root", View: (await import("./views/ReviewView")).ReviewView };
    default:
      return { rootClass: "app-root", View: MainShell };
  }
}

/** Its effect runs after those of the view inside it, so every handler is registered by then. */
function AnnounceWhenListening({ children }: { children: ReactNode }) {
  useEffect(() => announce_listening(), []);
  return children;
}

/** Chooses the view once: a window never changes what it shows. */
export async function boot(): Promise<void> {
  const { rootClass, View } = await view_for_label(window_label());
  if (View === MainShell) request_first_settings();
  document.documentElement.classList.add(rootClass);
  const mount = document.getElementById("root");
  if (!mount) throw new Error("the page has no #root element");
  createRoot(mount).render(
    <AnnounceWhenListening>
      <View />
    </AnnounceWhenListening>,
  );
}
