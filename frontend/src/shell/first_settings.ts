import { api } from "../api";
import type { Settings } from "../types";

let firstRequest: Promise<Settings> | undefined;

/**
 * Sends the main page's first settings request unless it is out already, and calls `onLoaded`
 * (when given) as soon as it answers with settings. The store's first load takes this request
 * instead of sending its own.
 */
export function request_first_settings(onLoaded?: () => void): void {
  firstRequest ??= api.getSettings();
  firstRequest.then(
    (loaded) => {
      if (onLoaded && loaded !== null && typeof loaded === "object") onLoaded();
    },
    // The store attaches its own handlers once mounted; a refusal before that is not unhandled.
    () => {},
  );
}

/**
 * Starts the main page: its first settings request goes out at once and asks for the window as
 * soon as it answers with settings; `draw` then draws the shell, whose settings store takes that
 * request instead of sending its own.
 */
export function start_main_page(draw: () => void): void {
  request_first_settings(() => void api.mainReady().catch(() => {}));
  draw();
}

/** The request sent by `request_first_settings` and not yet taken, if any. */
export function take_first_settings(): Promise<Settings> | undefined {
  const request = firstRequest;
  firstRequest = undefined;
  return request;
}
