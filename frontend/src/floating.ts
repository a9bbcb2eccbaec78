import "./index.css";
import { announce_listening, window_label } from "./bridge";
import { mount_hud } from "./views/hud_view";
import { mount_review } from "./views/review_view";

export interface FloatingView {
  rootClass: string;
  mount: (root: HTMLElement) => () => void;
}

/**
 * The floating windows' views, by their window's label. They are drawn without React: each
 * floating window keeps its page for as long as the program runs, and a page without
 * React's code holds a good deal less memory.
 */
export function floating_view_for_label(label: string): FloatingView | null {
  switch (label) {
    case "hud":
      return { rootClass: "hud-root", mount: mount_hud };
    case "review":
      return { rootClass: "review-root", mount: mount_review };
    default:
      return null;
  }
}

export function boot_floating(): void {
  const view = floating_view_for_label(window_label());
  if (!view) throw new Error(`no floating window is called "${window_label()}"`);
  const mount = document.getElementById("root");
  if (!mount) throw new Error("the page has no #root element");
  document.documentElement.classList.add(view.rootClass);
  view.mount(mount);
  // Every handler is registered by now.
  announce_listening();
}
