import { useEffect, type ReactNode } from "react";
import { createRoot } from "react-dom/client";
import { api } from "./api";
import { announce_listening } from "./bridge";
import { MainShell } from "./shell/MainShell";
import { request_first_settings } from "./shell/first_settings";

/** Its effect runs after those of the view inside it, so every handler is registered by then. */
function AnnounceWhenListening({ children }: { children: ReactNode }) {
  useEffect(() => announce_listening(), []);
  return children;
}

/** Draws the main window; the floating windows have pages of their own (floating.html). */
export function boot(): void {
  // The window is asked for as soon as the settings answer, not once the shell they let in has
  // been drawn: the program maps the window and the window manager frames it while the page
  // draws the shell, instead of after.
  request_first_settings(() => void api.mainReady().catch(() => {}));
  document.documentElement.classList.add("app-root");
  const mount = document.getElementById("root");
  if (!mount) throw new Error("the page has no #root element");
  createRoot(mount).render(
    <AnnounceWhenListening>
      <MainShell />
    </AnnounceWhenListening>,
  );
}
