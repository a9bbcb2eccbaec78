import { useEffect, type ComponentType, type ReactNode } from "react";
import { createRoot } from "react-dom/client";
import { announce_listening, window_label } from "./bridge";
import { HudView } from "./views/HudView";
import { MainShell } from "./shell/MainShell";
import { ReviewView } from "./views/ReviewView";

export interface WindowView {
  rootClass: string;
  View: ComponentType;
}

/** The view of a window by its label; every label but "hud" and "review" is the main window. */
export function view_for_label(label: string): WindowView {
  switch (label) {
    case "hud":
      return { rootClass: "hud-root", View: HudView };
    case "review":
      return { rootClass: "review-root", View: ReviewView };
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
export function boot(): void {
  const { rootClass, View } = view_for_label(window_label());
  document.documentElement.classList.add(rootClass);
  const mount = document.getElementById("root");
  if (!mount) throw new Error("the page has no #root element");
  createRoot(mount).render(
    <AnnounceWhenListening>
      <View />
    </AnnounceWhenListening>,
  );
}
