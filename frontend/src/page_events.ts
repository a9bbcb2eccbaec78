// The events the program sends to the pages, each by the name the program sends it under, in the
// program's order. `listen` and `use_event` take only these names, so a page cannot listen for a
// name the program never sends, and the page's tests hold the list to the program's table
// (tests/program_lists.test.ts), so neither side can rename, add or drop an event alone.

export const PAGE_EVENTS = [
  "hud-state",
  "hud-transcript",
  "hud-hidden",
  "audio-level",
  "page-memory-released",
  "review-open",
  "button-result",
  "button-finished",
  "hotkey-capture",
  "hotkey-capture-end",
  "quit-requested",
  "account-updated",
  "settings-updated",
  "history-updated",
] as const;

export type PageEvent = (typeof PAGE_EVENTS)[number];
