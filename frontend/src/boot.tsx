import { useEffect, type ReactNode } from "react";
import { createRoot } from "react-dom/client";
import { announce_listening } from "./bridge";
import { MainShell } from "./shell/MainShell";

/** Its effect runs after those of the view inside it, so every handler is registered by then. */
function AnnounceWhenListening({ children }: { children: ReactNode }) {
  useEffect(() => announce_listening(), []);
  return children;
}

/**
 * Draws the main window's shell; the page's first script has asked for the settings and the
 * window already (start_main_page). The floating windows have pages of their own (floating.html).
 */
export function boot(): void {
  document.documentElement.classList.add("app-root");
  const mount = document.getElementById("root");
  if (!mount) throw new Error("the page has no #root element");
  createRoot(mount).render(
    <AnnounceWhenListening>
      <MainShell />
    </AnnounceWhenListening>,
  );
}
