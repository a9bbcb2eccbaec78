// Loads the built pages in Chromium the way the desktop program does: served from one origin,
// with window.__vornask injected before the page runs and a script message handler that
// answers through window.__vornaskResolve. Screenshots are kept in test-artifacts/ (or the
// folder VORNASK_ARTIFACTS names) for a person to look at.
import assert from "node:assert/strict";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import { after, before } from "node:test";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const here = path.dirname(fileURLToPath(import.meta.url));
export const dist = path.resolve(process.env.VORNASK_DIST ?? path.join(here, "..", "dist"));
export const shots = path.resolve(process.env.VORNASK_ARTIFACTS ?? path.join(here, "..", "test-artifacts"));

const CONTENT_TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".svg": "image/svg+xml",
};

export const SIZES = {
  main: { width: 1000, height: 700 },
  hud: { width: 560, height: 150 },
  review: { width: 640, height: 330 },
};

const DEFAULT_SETTINGS = JSON.parse(fs.readFileSync(path.join(here, "..", "tests", "default_settings.json"), "utf8"));

/** A whole settings record with the program's defaults, and the appearance given. */
export const SETTINGS = (appearance = {}) => ({
  ...structuredClone(DEFAULT_SETTINGS),
  appearance: { ...DEFAULT_SETTINGS.appearance, ...appearance },
});

export const ACCOUNT = {
  server: "https://a.example",
  loggedIn: false,
  email: "",
  services: { stt: null, llm: null },
  version: 1,
};

/** What the main window needs to leave its loading text. */
export const MAIN_ANSWERS = {
  account_status: { ok: true, value: ACCOUNT },
  app_info: { ok: true, value: { version: "0.1.0", dataDir: "/home/user/.config/com.zorvik.win", elevated: false } },
  main_ready: { ok: true, value: null },
  get_logs: {
    ok: true,
    value: [
      "09:12:01 [INFO] Vornask 已启动",
      "09:12:05 [WARN] 找不到麦克风「USB Audio」，改用系统默认设备",
      "09:13:40 [ERROR] 模拟键入被系统拦截",
    ],
  },
  save_settings: { ok: true, value: null },
  start_hotkey_capture: { ok: true, value: null },
  stop_hotkey_capture: { ok: true, value: null },
  quit_app: { ok: true, value: null },
};

let server;
let origin;
let browser;

function serve(request, response) {
  const url = new URL(request.url, "http://page");
  const rel = url.pathname === "/" ? "index.html" : decodeURIComponent(url.pathname).slice(1);
  const file = path.resolve(dist, rel);
  if (!file.startsWith(dist + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
    response.writeHead(404).end();
    return;
  }
  response.writeHead(200, { "content-type": CONTENT_TYPES[path.extname(file)] ?? "application/octet-stream" });
  response.end(fs.readFileSync(file));
}

// Runs inside the page before its scripts: the shell's side of the bridge. A command without a
// scripted answer is refused, as a program without it would; one scripted as null never answers.
function install_shell({ label, answers }) {
  if (label !== null) window.__vornask = { label, platform: "linux" };
  window.__posted = [];
  window.__answers = answers;
  const answer = (id, ok, value) => setTimeout(() => window.__vornaskResolve(id, ok, JSON.stringify(value)), 0);
  window.webkit = {
    messageHandlers: {
      vornask: {
        postMessage(raw) {
          const message = JSON.parse(raw);
          window.__posted.push(message);
          const scripted = window.__answers[message.cmd];
          if (scripted === null) return;
          if (scripted) answer(message.id, scripted.ok, scripted.value);
          else if (message.cmd.startsWith("__")) answer(message.id, true, null);
          else answer(message.id, false, `command ${message.cmd} is not available yet`);
        },
      },
    },
  };
}

/** Starts the server and the browser for the file's tests, and stops them after. */
export function use_browser() {
  before(async () => {
    assert.ok(fs.existsSync(path.join(dist, "index.html")), `no built pages in ${dist}`);
    fs.mkdirSync(shots, { recursive: true });
    server = http.createServer(serve);
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    origin = `http://127.0.0.1:${server.address().port}`;
    browser = await chromium.launch({
      executablePath: "/usr/bin/chromium",
      headless: true,
      args: [
        "--headless",
        "--no-sandbox",
        "--disable-gpu",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--no-first-run",
      ],
    });
  });
  after(async () => {
    await browser?.close();
    await new Promise((resolve) => (server ? server.close(resolve) : resolve()));
  });
}

/** `prepare` (optional) is given the page before it loads, to hold back or change what it fetches. */
export async function open_page({ label, answers = {}, colorScheme = "light", size, prepare }) {
  const viewport = size ?? SIZES[label] ?? SIZES.main;
  const context = await browser.newContext({ viewport, colorScheme });
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (err) => problems.push(`page error: ${err.message}`));
  page.on("console", (msg) => {
    if (msg.type() === "error") problems.push(`console: ${msg.text()}`);
  });
  page.on("requestfailed", (req) => problems.push(`request failed: ${req.url()}`));
  page.on("response", (res) => {
    if (res.status() >= 400) problems.push(`HTTP ${res.status()}: ${res.url()}`);
  });
  await page.addInitScript(install_shell, { label, answers });
  await prepare?.(page);
  // The program gives its floating windows a page of their own.
  const floating = label === "hud" || label === "review";
  await page.goto(`${origin}/${floating ? "floating.html" : "index.html"}`);
  return { page, context, problems };
}

/** Opens the main window with every answer it needs and waits until it shows its pages. */
export async function open_main({ answers = {}, appearance = {}, colorScheme = "light", size } = {}) {
  const opened = await open_page({
    label: "main",
    colorScheme,
    size,
    answers: { ...MAIN_ANSWERS, get_settings: { ok: true, value: SETTINGS(appearance) }, ...answers },
  });
  await opened.page.locator(".shell").waitFor();
  return opened;
}

export const posted = (page) => page.evaluate(() => window.__posted.map((m) => m.cmd));
export const posted_args = (page, cmd) =>
  page.evaluate((c) => window.__posted.filter((m) => m.cmd === c).map((m) => m.args), cmd);
export const wait_posted = (page, cmd, count = 1) =>
  page.waitForFunction(([c, n]) => window.__posted.filter((m) => m.cmd === c).length >= n, [cmd, count]);
export const emit = (page, name, payload = null) =>
  page.evaluate(([n, p]) => window.__vornaskEvent(n, JSON.stringify(p)), [name, payload]);
export const set_answer = (page, cmd, answer) =>
  page.evaluate(([c, a]) => {
    window.__answers[c] = a;
  }, [cmd, answer]);
/**
 * Resolves once every animation and transition running on the page has ended (endless ones, such
 * as a spinner, aside). A click while a card opens or another one closes can land where the
 * button was a frame ago: the browser's check that the button stands still passes between frames
 * that happen to match.
 */
export const animations_done = (page) =>
  page.evaluate(() =>
    Promise.all(
      document
        .getAnimations()
        .filter((a) => a.effect?.getComputedTiming().endTime !== Infinity)
        .map((a) => a.finished.catch(() => {})),
    ).then(() => {}),
  );
export const shot = (page, name, options = {}) => page.screenshot({ path: path.join(shots, name), ...options });
