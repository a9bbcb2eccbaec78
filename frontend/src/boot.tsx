import type { ComponentType } from "react";
import { createRoot } from "react-dom/client";
import { window_label } from "./bridge";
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

/** Chooses the view once: a window never changes what it shows. */
export function boot(): void {
  const { rootClass, View } = view_for_label(window_label());
  document.documentElement.classList.add(rootClass);
  const mount = document.getElementById("root");
  if (!mount) throw new Error("the page has no #root element");
  createRoot(mount).render(<View />);
}
