// Loads the built pages in Chromium the way the desktop program does: served from one origin,
// with window.__vornask injected before the page runs and a script message handler that
// answers through window.__vornaskResolve. Screenshots go to a temporary folder for a look.
import assert from "node:assert/strict";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const here = path.dirname(fileURLToPath(import.meta.url));
const dist = path.resolve(process.env.VORNASK_DIST ?? path.join(here, "..", "dist"));
const shots = fs.mkdtempSync(path.join(os.tmpdir(), "vornask-pages-"));

const CONTENT_TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".svg": "image/svg+xml",
};

const SIZES = {
  main: { width: 1000, height: 700 },
  hud: { width: 560, height: 150 },
  review: { width: 640, height: 330 },
};

const SETTINGS = (appearance = {}) => ({
  appearance: { theme: "system", markColor: "#ff8a3d", markEffect: "fade", showDiff: true, ...appearance },
});

const ACCOUNT = { server: "https://a.example", loggedIn: false, email: "", services: { stt: null, llm: null }, version: 1 };

// What the main window needs to leave its loading text.
const MAIN_ANSWERS = {
  account_status: { ok: true, value: ACCOUNT },
  app_info: { ok: true, value: { version: "0.1.0", dataDir: "/home/user/.config/com.zorvik.win", elevated: false } },
  main_ready: { ok: true, value: null },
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

// Runs inside the page before its scripts: the shell's side of the bridge.
function install_shell({ label, answers }) {
  if (label !== null) window.__vornask = { label, platform: "linux" };
  window.__posted = [];
  const answer = (id, ok, value) => setTimeout(() => window.__vornaskResolve(id, ok, JSON.stringify(value)), 0);
  window.webkit = {
    messageHandlers: {
      vornask: {
        postMessage(raw) {
          const message = JSON.parse(raw);
          window.__posted.push(message);
          const scripted = answers[message.cmd];
          if (scripted) answer(message.id, scripted.ok, scripted.value);
          else if (message.cmd === "__set_theme") answer(message.id, true, null);
          else answer(message.id, false, `command ${message.cmd} is not available yet`);
        },
      },
    },
  };
}

async function open_page({ label, answers = {}, colorScheme = "light" }) {
  const size = SIZES[label] ?? SIZES.main;
  const context = await browser.newContext({ viewport: size, colorScheme });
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
  await page.goto(`${origin}/index.html`);
  return { page, context, problems };
}

const posted = (page) => page.evaluate(() => window.__posted.map((m) => m.cmd));
const emit = (page, name, payload = null) =>
  page.evaluate(([n, p]) => window.__vornaskEvent(n, JSON.stringify(p)), [name, payload]);
const root_state = (page) =>
  page.evaluate(() => {
    const html = document.documentElement;
    const style = getComputedStyle(html);
    return {
      classes: [...html.classList],
      theme: html.getAttribute("data-theme"),
      bg: style.getPropertyValue("--bg").trim(),
      mark: style.getPropertyValue("--mark-color").trim(),
      bodyBackground: getComputedStyle(document.body).backgroundColor,
    };
  });

before(async () => {
  assert.ok(fs.existsSync(path.join(dist, "index.html")), `no built pages in ${dist}`);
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
  console.log(`# screenshots in ${shots}`);
});

after(async () => {
  await browser?.close();
  await new Promise((resolve) => (server ? server.close(resolve) : resolve()));
});

describe("the built folder", () => {
  test("holds exactly the four embedded files", () => {
    const files = [];
    const walk = (dir) => {
      for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
        const full = path.join(dir, entry.name);
        if (entry.isDirectory()) walk(full);
        else files.push(path.relative(dist, full));
      }
    };
    walk(dist);
    // Script and stylesheet are named after their content.
    const named = files.map((f) => f.replace(/^assets\/index-[A-Za-z0-9_-]{8}\.(js|css)$/, "assets/index-<hash>.$1"));
    assert.deepEqual(named.sort(), ["app-icon.svg", "assets/index-<hash>.css", "assets/index-<hash>.js", "index.html"]);
  });

  test("index.html loads the script as a module and both assets with crossorigin", () => {
    const html = fs.readFileSync(path.join(dist, "index.html"), "utf8");
    assert.match(html, /<html lang="zh-CN">/);
    assert.match(html, /<title>Vornask<\/title>/);
    assert.match(html, /<link rel="icon" type="image\/svg\+xml" href="\/app-icon.svg"/);
    assert.match(html, /<script type="module" crossorigin src="\/assets\/index-[A-Za-z0-9_-]{8}\.js"><\/script>/);
    assert.match(html, /<link rel="stylesheet" crossorigin href="\/assets\/index-[A-Za-z0-9_-]{8}\.css">/);
    assert.match(html, /<div id="root"><\/div>/);
    assert.equal(Buffer.byteLength(html), 461);
  });
});

describe("each window renders its view", () => {
  const cases = [
    { label: "main", rootClass: "app-root", text: "快捷键与输入", transparent: false },
    { label: "hud", rootClass: "hud-root", text: "听写提示正在开发中", transparent: true },
    { label: "review", rootClass: "review-root", text: "确认窗口正在开发中", transparent: true },
    { label: "", rootClass: "app-root", text: "快捷键与输入", transparent: false },
    { label: null, rootClass: "app-root", text: "快捷键与输入", transparent: false },
  ];
  for (const c of cases) {
    test(`label ${JSON.stringify(c.label)}`, async () => {
      const { page, context, problems } = await open_page({
        label: c.label,
        answers: { ...MAIN_ANSWERS, get_settings: { ok: true, value: SETTINGS({ markColor: "#10a0f0" }) } },
      });
      try {
        await page.getByText(c.text).waitFor();
        await page.getByText("Vornask", { exact: true }).waitFor();
        const state = await root_state(page);
        assert.deepEqual(state.classes, [c.rootClass]);
        assert.equal(state.mark, "#10a0f0");
        if (c.transparent) assert.equal(state.bodyBackground, "rgba(0, 0, 0, 0)");
        else assert.equal(state.bodyBackground, "rgb(245, 246, 248)");
        const name = `${c.label === null ? "no-label" : c.label || "empty-label"}.png`;
        await page.screenshot({ path: path.join(shots, name), omitBackground: c.transparent });
        assert.deepEqual(problems, []);
      } finally {
        await context.close();
      }
    });
  }
});

describe("the main window", () => {
  test("says it is ready once its settings have loaded, and quits when asked", async () => {
    const { page, context, problems } = await open_page({
      label: "main",
      answers: {
        ...MAIN_ANSWERS,
        get_settings: { ok: true, value: SETTINGS({ theme: "dark" }) },
        quit_app: { ok: true, value: null },
      },
    });
    try {
      await page.waitForFunction(() => window.__posted.some((m) => m.cmd === "main_ready"));
      const state = await root_state(page);
      assert.equal(state.theme, "dark");
      assert.equal(state.bodyBackground, "rgb(10, 11, 13)");
      const themes = await page.evaluate(() =>
        window.__posted.filter((m) => m.cmd === "__set_theme").map((m) => m.args.theme),
      );
      assert.deepEqual(themes, [null, "dark"]);

      await emit(page, "quit-requested");
      await page.waitForFunction(() => window.__posted.some((m) => m.cmd === "quit_app"));
      const cmds = await posted(page);
      assert.equal(cmds.filter((c) => c === "main_ready").length, 1);
      assert.equal(cmds.filter((c) => c === "get_settings").length, 1);
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });

  test("stays on the loading text when the settings cannot be read", async () => {
    const { page, context } = await open_page({
      label: "main",
      answers: { get_settings: { ok: false, value: "读取设置失败" } },
    });
    try {
      await page.getByText("加载中…").waitFor();
      await page.waitForFunction(() => window.__posted.some((m) => m.cmd === "get_settings"));
      // The refusal was queued as a timer when get_settings was posted; a timer queued now
      // runs after it and after the page's handling of it.
      await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
      assert.ok(!(await posted(page)).includes("main_ready"));
      await page.screenshot({ path: path.join(shots, "main-loading.png") });
    } finally {
      await context.close();
    }
  });
});

describe("the palette", () => {
  const LIGHT = "#f5f6f8";
  const DARK = "#0a0b0d";
  const cases = [
    { desktop: "light", attribute: null, bg: LIGHT },
    { desktop: "dark", attribute: null, bg: DARK },
    { desktop: "dark", attribute: "light", bg: LIGHT },
    { desktop: "light", attribute: "dark", bg: DARK },
    { desktop: "dark", attribute: "dark", bg: DARK },
  ];
  for (const c of cases) {
    test(`desktop ${c.desktop}, data-theme ${c.attribute}`, async () => {
      const { page, context } = await open_page({
        label: "main",
        colorScheme: c.desktop,
        answers: { ...MAIN_ANSWERS, get_settings: { ok: true, value: SETTINGS({ theme: c.attribute ?? "system" }) } },
      });
      try {
        await page.getByText("快捷键与输入").waitFor();
        const state = await root_state(page);
        assert.equal(state.theme, c.attribute);
        assert.equal(state.bg, c.bg);
      } finally {
        await context.close();
      }
    });
  }
});
