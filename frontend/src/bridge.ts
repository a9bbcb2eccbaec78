/*
 * The page's only way to the desktop program.
 *
 * Wire contract with the desktop shell (WebKitGTK). Both sides must keep it exactly:
 *
 * 1. Before any page script runs, the shell injects
 *        window.__vornask = { label: "main" | "hud" | "review", platform: "linux" }
 *    `label` names the window the page lives in; `platform` names the desktop it runs on.
 *
 * 2. Commands. `invoke(cmd, args)` posts one JSON text through the script message handler
 *        window.webkit.messageHandlers.vornask.postMessage(JSON.stringify({id, cmd, args}))
 *    where `id` is a positive integer unique within the page, `cmd` the command name and
 *    `args` the argument object ({} for a command without arguments). The shell answers
 *    every post exactly once by calling
 *        window.__vornaskResolve(id, ok, payloadJson)
 *    with `ok` a boolean and `payloadJson` a string: when ok, the command's result as JSON
 *    text ("null" for no result); otherwise a JSON string literal holding the plain
 *    failure message (for example "\"保存设置失败：…\""). The page's promise resolves
 *    with the parsed result or rejects with the message text itself.
 *
 * 3. Events. The shell delivers each event by calling
 *        window.__vornaskEvent(name, payloadJson)
 *    where `payloadJson` is the payload as JSON text ("null", or an empty string, for an
 *    event without payload), and `name` one of the program's events (page_events.ts).
 *    Handlers registered with `listen(name, handler)` receive {payload}. Events for which
 *    no handler is registered are dropped. The shell delivers
 *    events in the order they were emitted, and before the answer of the command that
 *    emitted them; the page keeps that order because it dispatches synchronously.
 *
 * 4. Window theme. The page asks for its own window's theme with the reserved command
 *    name "__set_theme", posted exactly like a command:
 *        {id, cmd: "__set_theme", args: {theme: "light" | "dark" | null}}
 *    (null: follow the desktop's preference). The shell handles it itself, never hands it
 *    to the command dispatcher, and answers it through window.__vornaskResolve like any
 *    command.
 *
 * 5. Window shape. The HUD and review pages report the parts of their window they draw on
 *    with the reserved command "__set_shape", posted like a command:
 *        {id, cmd: "__set_shape", args: {rects: [{x, y, width, height, radius}, ...]}}
 *    in CSS pixels of the window, an empty list when nothing is drawn. The shell handles it
 *    itself: a desktop without a compositor cannot show the transparent rest of the window,
 *    so the shell cuts the window to these rectangles there.
 *
 * 6. Listening. Once the window's view has mounted and registered its event handlers, the
 *    page posts the reserved command "__page_ready" (no arguments). Until then the shell
 *    holds the events it has for the page and delivers them, in order, right after; a page
 *    that has just loaded so misses none of the events sent while it loaded. Answers are
 *    never held: their handler is in place before the page can ask anything.
 *
 * When window.webkit is absent (unit tests, a browser driven by a test), a transport set
 * with `set_transport` takes the place of the message handler; the test answers through
 * window.__vornaskResolve and sends events through window.__vornaskEvent just as the
 * shell does.
 */

import type { Theme } from "./choices";
import type { PageEvent } from "./page_events";

export interface ShellEvent<T> {
  payload: T;
}

export type EventHandler<T> = (event: ShellEvent<T>) => void;
export type Unlisten = () => void;
export type Transport = (message: string) => void;
/** A theme of the settings' list; null instead of "system". */
export type WindowTheme = Exclude<Theme, "system"> | null;

interface ShellInfo {
  label?: string;
  platform?: string;
}

interface MessageHandler {
  postMessage(message: string): void;
}

declare global {
  interface Window {
    __vornask?: ShellInfo;
    __vornaskResolve?: (id: number, ok: boolean, payloadJson: string) => void;
    __vornaskEvent?: (name: string, payloadJson: string) => void;
    webkit?: { messageHandlers?: { vornask?: MessageHandler } };
  }
}

/** The reserved command name the shell answers itself. */
export const SET_THEME_COMMAND = "__set_theme";

/** The reserved command name through which a page reports what it draws on. */
export const SET_SHAPE_COMMAND = "__set_shape";

/** The reserved command name through which a page says it now listens for events. */
export const PAGE_READY_COMMAND = "__page_ready";

export interface ShapeRect {
  x: number;
  y: number;
  width: number;
  height: number;
  radius: number;
}

/** The rejection of a command posted while no shell or test transport is present. */
export const NO_SHELL_TEXT = "页面没有连接到 Vornask 桌面程序";

interface Pending {
  resolve: (value: unknown) => void;
  reject: (reason: unknown) => void;
}

const pending = new Map<number, Pending>();
const handlers = new Map<string, Set<EventHandler<unknown>>>();
let next_id = 0;
let injected: Transport | null = null;

/** Replaces the message handler (tests only); null goes back to the shell's handler. */
export function set_transport(transport: Transport | null): void {
  injected = transport;
}

function current_transport(): Transport | null {
  if (injected) return injected;
  const handler = window.webkit?.messageHandlers?.vornask;
  return handler ? (message) => handler.postMessage(message) : null;
}

function post<T>(cmd: string, args: Record<string, unknown>): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const transport = current_transport();
    if (!transport) {
      reject(NO_SHELL_TEXT);
      return;
    }
    next_id += 1;
    const id = next_id;
    pending.set(id, { resolve: resolve as (value: unknown) => void, reject });
    try {
      transport(JSON.stringify({ id, cmd, args }));
    } catch (err) {
      pending.delete(id);
      reject(err instanceof Error ? err.message : String(err));
    }
  });
}

/** Invokes a command; resolves with its JSON result or rejects with its message text. */
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return post<T>(cmd, args);
}

/** Asks the shell to set this window's theme; null follows the desktop. */
export function set_window_theme(theme: WindowTheme): Promise<void> {
  return post<void>(SET_THEME_COMMAND, { theme });
}

/** Tells the shell which parts of this window the page draws on; an empty list for none. */
export function set_window_shape(rects: ShapeRect[]): Promise<void> {
  return post<void>(SET_SHAPE_COMMAND, { rects });
}

/** Tells the shell that this page's handlers are registered; it then sends what it held. */
export function announce_listening(): void {
  post<void>(PAGE_READY_COMMAND, {}).catch(() => {});
}

function parse_payload(payloadJson: unknown): { ok: true; value: unknown } | { ok: false } {
  if (typeof payloadJson !== "string") return { ok: true, value: payloadJson ?? null };
  if (payloadJson === "") return { ok: true, value: null };
  try {
    return { ok: true, value: JSON.parse(payloadJson) };
  } catch {
    return { ok: false };
  }
}

function resolve_from_shell(id: number, ok: boolean, payloadJson: string): void {
  const entry = pending.get(id);
  if (!entry) return; // already answered, or not ours
  pending.delete(id);
  const parsed = parse_payload(payloadJson);
  if (ok) {
    if (parsed.ok) entry.resolve(parsed.value);
    else entry.reject(`无法读取桌面程序的回复：${String(payloadJson)}`);
    return;
  }
  // A failure carries the message as a JSON string; anything else is shown as it came.
  if (parsed.ok && typeof parsed.value === "string") entry.reject(parsed.value);
  else entry.reject(String(payloadJson));
}

function event_from_shell(name: string, payloadJson: string): void {
  const set = handlers.get(name);
  if (!set || set.size === 0) return;
  const parsed = parse_payload(payloadJson);
  if (!parsed.ok) {
    console.error(`event ${name}: payload is not JSON`);
    return;
  }
  const event = { payload: parsed.value };
  // A copy, so a handler that unlistens (or listens) does not disturb this delivery.
  for (const handler of [...set]) {
    try {
      handler(event);
    } catch (err) {
      console.error(`event ${name}: handler failed`, err);
    }
  }
}

/**
 * Registers a handler for a named event. The promise yields the function that ends the
 * subscription; calling it more than once is harmless.
 */
export function listen<T>(name: PageEvent, handler: EventHandler<T>): Promise<Unlisten> {
  const h = handler as EventHandler<unknown>;
  let set = handlers.get(name);
  if (!set) {
    set = new Set();
    handlers.set(name, set);
  }
  set.add(h);
  const unlisten = () => {
    const current = handlers.get(name);
    if (!current) return;
    current.delete(h);
    if (current.size === 0) handlers.delete(name);
  };
  return Promise.resolve(unlisten);
}

/** Ends a subscription as soon as its registration has completed. */
export function release(subscription: Promise<Unlisten>): void {
  subscription.then((unlisten) => unlisten()).catch(() => {});
}

/** The label of the window this page lives in; "" when the shell gave none. */
export function window_label(): string {
  const label = window.__vornask?.label;
  return typeof label === "string" ? label : "";
}

/** The desktop the program runs on, as the shell reported it. */
export function platform(): string {
  const name = window.__vornask?.platform;
  return typeof name === "string" ? name : "";
}

/** Forgets every pending command and handler (tests only). */
export function reset_bridge(): void {
  pending.clear();
  handlers.clear();
  injected = null;
}

window.__vornaskResolve = resolve_from_shell;
window.__vornaskEvent = event_from_shell;
