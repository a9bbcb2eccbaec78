// The built folder and the start of each window in Chromium.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { describe, test } from "node:test";
import { MAIN_ANSWERS, SETTINGS, dist, emit, open_page, posted, shot, use_browser } from "./harness.mjs";

use_browser();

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

describe("the built folder", () => {
  test("holds the embedded files: the two pages, the icon, a stylesheet for each and the scripts", () => {
    const files = [];
    const walk = (dir) => {
      for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
        const full = path.join(dir, entry.name);
        if (entry.isDirectory()) walk(full);
        else files.push(path.relative(dist, full));
      }
    };
    walk(dist);
    // Scripts and stylesheet are named after their content.
    const named = files.map((f) => f.replace(/^assets\/([A-Za-z_]+)-[A-Za-z0-9_-]{8}\.(js|css)$/, "assets/$1-<hash>.$2"));
    const scripts = named.filter((f) => /^assets\/[A-Za-z_]+-<hash>\.js$/.test(f));
    assert.deepEqual(
      named.filter((f) => !scripts.includes(f)).sort(),
      ["app-icon.svg", "assets/floating-<hash>.css", "assets/index-<hash>.css", "floating.html", "index.html"],
    );
    // Each page's first script; the main window's other pages come apart.
    for (const script of ["index", "floating", "settings_pages"])
      assert.ok(scripts.includes(`assets/${script}-<hash>.js`), script);
  });

  test("every script and stylesheet is plain ASCII, so the engine holds and parses it as one-byte text", () => {
    const files = fs.readdirSync(path.join(dist, "assets")).filter((f) => /\.(js|css)$/.test(f));
    for (const file of files) {
      const text = fs.readFileSync(path.join(dist, "assets", file), "utf8");
      const wide = text.match(/[^\x00-\x7f]/);
      assert.equal(wide, null, `${file} holds ${wide?.[0]} at ${wide?.index}`);
    }
  });

  test("floating.html loads its own classic script, its own stylesheet and the icon, and no React", () => {
    const html = fs.readFileSync(path.join(dist, "floating.html"), "utf8");
    assert.match(html, /<html lang="zh-CN">/);
    // A classic script: the engine runs it without its module loader.
    assert.match(html, /<script defer src="\/assets\/floating-[A-Za-z0-9_-]{8}\.js"><\/script>/);
    assert.match(html, /<link rel="stylesheet" href="\/assets\/floating-[A-Za-z0-9_-]{8}\.css">/);
    assert.match(html, /<div id="root"><\/div>/);
    const urls = [...html.matchAll(/\b(?:src|href)="([^"]*)"/g)].map(([, url]) => url);
    assert.deepEqual(urls.map((url) => url.replace(/-[A-Za-z0-9_-]{8}\./, "-<hash>.")).sort(), [
      "/app-icon.svg",
      "/assets/floating-<hash>.css",
      "/assets/floating-<hash>.js",
    ]);
    const script = fs.readFileSync(path.join(dist, urls.find((u) => u.endsWith(".js"))), "utf8");
    // The floating windows' pages stay for the program's whole run: React's code stays out.
    assert.doesNotMatch(script, /react\.(?:transitional\.)?element/);
    assert.doesNotMatch(script, /^\s*(?:import|export)\b/m);
  });

  test("index.html loads the script as a module and both assets with crossorigin", () => {
    const html = fs.readFileSync(path.join(dist, "index.html"), "utf8");
    // Its root class from the start: only the main window loads index.html.
    assert.match(html, /<html lang="zh-CN" class="app-root">/);
    assert.match(html, /<title>Vornask<\/title>/);
    assert.match(html, /<link rel="icon" type="image\/svg\+xml" href="\/app-icon.svg"/);
    assert.match(html, /<script type="module" crossorigin src="\/assets\/index-[A-Za-z0-9_-]{8}\.js"><\/script>/);
    assert.match(html, /<link rel="stylesheet" crossorigin href="\/assets\/index-[A-Za-z0-9_-]{8}\.css">/);
    assert.match(html, /<div id="root"><\/div>/);
    // The page asks for no file but the three others embedded, and carries no script or style of its own.
    const asked = [...html.matchAll(/\b(?:src|href)="([^"]*)"/g)].map(([, url]) =>
      url.replace(/index-[A-Za-z0-9_-]{8}\./, "index-<hash>."),
    );
    assert.deepEqual(asked.sort(), ["/app-icon.svg", "/assets/index-<hash>.css", "/assets/index-<hash>.js"]);
    assert.equal(html.match(/<script\b/g).length, 1);
    assert.doesNotMatch(html, /<style\b/);
  });
});

describe("each window renders its view", () => {
  const cases = [
    { label: "main", rootClass: "app-root", ready: ".shell", transparent: false },
    { label: "hud", rootClass: "hud-root", ready: ".hud-stage", transparent: true },
    { label: "review", rootClass: "review-root", ready: ".review-stage", transparent: true },
    { label: "", rootClass: "app-root", ready: ".shell", transparent: false },
    { label: null, rootClass: "app-root", ready: ".shell", transparent: false },
  ];
  for (const c of cases) {
    test(`label ${JSON.stringify(c.label)}`, async () => {
      const { page, context, problems } = await open_page({
        label: c.label,
        answers: { ...MAIN_ANSWERS, get_settings: { ok: true, value: SETTINGS({ markColor: "#10a0f0" }) } },
      });
      try {
        await page.locator(c.ready).waitFor({ state: "attached" });
        await page.waitForFunction(
          () => getComputedStyle(document.documentElement).getPropertyValue("--mark-color").trim() === "#10a0f0",
        );
        const state = await root_state(page);
        assert.deepEqual(state.classes, [c.rootClass]);
        assert.equal(state.mark, "#10a0f0");
        if (c.transparent) assert.equal(state.bodyBackground, "rgba(0, 0, 0, 0)");
        else assert.equal(state.bodyBackground, "rgb(245, 246, 248)");
        const name = `${c.label === null ? "no-label" : c.label || "empty-label"}.png`;
        await shot(page, `boot-${name}`, { omitBackground: c.transparent });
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
      // The window is asked for before the shell is drawn; the shell then takes the theme.
      await page.locator(".shell").waitFor();
      await page.waitForFunction(() => document.documentElement.getAttribute("data-theme") === "dark");
      const state = await root_state(page);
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

  test("asks for its window and has its ground before the shell's script has come", async () => {
    // The shell's script (React with it) is held back for good: what the window shows until it
    // comes must already be the page's own ground, not a blank white page.
    const { page, context, problems } = await open_page({
      label: "main",
      answers: { ...MAIN_ANSWERS, get_settings: { ok: true, value: SETTINGS({ theme: "dark" }) } },
      prepare: (page) => page.route(/\/assets\/boot-[^/]*\.js$/, () => {}),
    });
    try {
      await page.waitForFunction(() => window.__posted.some((m) => m.cmd === "main_ready"));
      const state = await root_state(page);
      assert.deepEqual(state.classes, ["app-root"]);
      assert.equal(state.bodyBackground, "rgb(245, 246, 248)");
      assert.equal(await page.locator("#root").innerHTML(), "");
      assert.deepEqual(await posted(page), ["get_settings", "main_ready"]);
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
      await shot(page, "main-loading.png");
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
        await page.locator(".shell").waitFor();
        const state = await root_state(page);
        assert.equal(state.theme, c.attribute);
        assert.equal(state.bg, c.bg);
      } finally {
        await context.close();
      }
    });
  }
});
