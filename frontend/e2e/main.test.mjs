// The main window in Chromium: navigation, saving, the hotkey recorder, and a look at every
// page in both themes at the smallest and the usual window size.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { emit, open_main, posted, posted_args, SETTINGS, set_answer, shot, use_browser, wait_posted } from "./harness.mjs";

use_browser();

const NAV = ["历史记录", "账号", "语音识别", "大模型", "快捷键与输入", "外观与动画", "应用规则", "日志"];

describe("navigation", () => {
  test("each sidebar entry opens its page and only that page", async () => {
    const { page, context, problems } = await open_main();
    try {
      assert.deepEqual(await page.locator(".nav-item").allTextContents(), NAV);
      for (const label of NAV) {
        await page.locator(".nav-item", { hasText: label }).click();
        assert.deepEqual(await page.locator(".nav-item.active").allTextContents(), [label]);
        assert.equal(await page.locator(".content .page").count(), 1);
      }
      await page.locator(".nav-item", { hasText: "日志" }).click();
      await page.locator(".log-line.log-error").waitFor();
      assert.equal(await page.locator(".page-head code").textContent(), "/home/user/.config/com.zorvik.win");
      await page.locator(".shortcut-hint").first().click();
      assert.deepEqual(await page.locator(".nav-item.active").allTextContents(), ["快捷键与输入"]);
      await page.locator(".account-chip").click();
      assert.deepEqual(await page.locator(".nav-item.active").allTextContents(), ["账号"]);
      assert.deepEqual(problems.filter((p) => !p.includes("not available yet")), []);
    } finally {
      await context.close();
    }
  });
});

describe("the sidebar's hotkey hints", () => {
  // How the foot of the sidebar lies: per hint row its height, the height of one line of its
  // label and of one key cap, whether label and caps share a line, and whether any cap's text
  // is cut; then the theme switch's bottom against the sidebar's visible bottom.
  const measure = (page) =>
    page.evaluate(() => {
      const sidebar = document.querySelector(".sidebar");
      const rows = [...document.querySelectorAll(".shortcut-hint")].map((row) => {
        const label = row.firstElementChild;
        const caps = [...row.querySelectorAll("kbd")];
        const box = (el) => el.getBoundingClientRect();
        const line = parseFloat(getComputedStyle(label).lineHeight) || box(label).height;
        return {
          label: label.textContent,
          labelOneLine: box(label).height <= line * 1.5,
          capsOneRow: caps.every((kbd) => Math.abs(box(kbd).top - box(caps[0]).top) < 1),
          rowHeight: box(row).height,
          capHeight: caps.length ? box(caps[0]).height : 0,
          capsInside: caps.every((kbd) => box(kbd).right <= box(row).right && box(kbd).left >= box(label).right),
          capsCut: caps.filter((kbd) => kbd.scrollWidth > kbd.clientWidth).map((kbd) => kbd.textContent),
        };
      });
      const themeBottom = document.querySelector(".theme-switch").getBoundingClientRect().bottom;
      const sidebarBottom = sidebar.getBoundingClientRect().top + sidebar.clientHeight;
      return { rows, themeInside: themeBottom <= sidebarBottom, scrolls: sidebar.scrollHeight > sidebar.clientHeight };
    });

  // The three-key example fits whole; a longer one keeps one line by shortening its caps.
  const cases = [
    { hotkeys: { dictation: "Ctrl+Shift+Space", command: "Ctrl+Shift+Space" }, whole: true },
    { hotkeys: { dictation: "RAlt", command: "Ctrl+Shift+Alt+Win+PageDown" }, whole: false },
  ];
  for (const colorScheme of ["light", "dark"]) {
    for (const size of [{ width: 780, height: 540 }, { width: 1000, height: 700 }]) {
      for (const c of cases) {
        test(`${c.hotkeys.command}, ${colorScheme} at ${size.width}x${size.height}`, async () => {
          const settings = SETTINGS({ theme: colorScheme });
          settings.hotkeys = { ...settings.hotkeys, ...c.hotkeys };
          const { page, context, problems } = await open_main({
            colorScheme,
            size,
            answers: { get_settings: { ok: true, value: settings } },
          });
          try {
            await page.locator(".shortcut-hint kbd").first().waitFor();
            const m = await measure(page);
            assert.deepEqual(m.rows.map((r) => r.label), ["听写", "改写"]);
            for (const row of m.rows) {
              assert.ok(row.labelOneLine, `the label «${row.label}» wraps`);
              assert.ok(row.capsOneRow, `the caps beside «${row.label}» wrap`);
              assert.ok(row.rowHeight < row.capHeight * 1.5, `the row «${row.label}» is ${row.rowHeight}px high`);
              assert.ok(row.capsInside, `the caps beside «${row.label}» leave their row`);
            }
            if (c.whole) assert.deepEqual(m.rows.flatMap((r) => r.capsCut), []);
            assert.ok(m.themeInside, "the theme switch is cut off below the sidebar");
            assert.ok(!m.scrolls, "the sidebar needs scrolling");
            const name = c.whole ? "three-keys" : "five-keys";
            await shot(page, `sidebar-${name}-${colorScheme}-${size.width}x${size.height}.png`);
            assert.deepEqual(problems.filter((p) => !p.includes("not available yet")), []);
          } finally {
            await context.close();
          }
        });
      }
    }
  }
});

describe("saving", () => {
  test("an edit is saved once after the pause and the notice shows; a refusal offers the fix", async () => {
    const { page, context } = await open_main();
    try {
      await page.locator(".nav-item", { hasText: "外观与动画" }).click();
      await page.locator(".color-swatch").nth(3).click();
      await page.locator(".save-status.saved").waitFor();
      assert.equal(await page.locator(".save-status").textContent(), "✓ 已保存");
      const saved = await posted_args(page, "save_settings");
      assert.equal(saved.length, 1);
      assert.equal(saved[0].settings.appearance.markColor, "#3ddc97");
      const mark = await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue("--mark-color"));
      assert.equal(mark.trim(), "#3ddc97");
      await shot(page, "main-saved.png");

      await set_answer(page, "save_settings", { ok: false, value: "改写快捷键：快捷键格式不对：「Hyper」" });
      await page.locator(".theme-switch button", { hasText: "深色" }).click();
      await page.locator(".save-status.error").waitFor();
      assert.equal(await page.evaluate(() => document.documentElement.getAttribute("data-theme")), "dark");
      assert.equal(await page.locator(".save-status .link-btn").textContent(), "去修改");
      await shot(page, "main-save-refused.png");
      await page.locator(".save-status .link-btn").click();
      assert.deepEqual(await page.locator(".nav-item.active").allTextContents(), ["快捷键与输入"]);
      assert.equal(await page.locator(".save-status .link-btn").textContent(), "重试");
    } finally {
      await context.close();
    }
  });

  test("the tray's quit saves pending edits first", async () => {
    const { page, context } = await open_main();
    try {
      await page.locator(".theme-switch button", { hasText: "浅色" }).click();
      await emit(page, "quit-requested");
      await wait_posted(page, "quit_app");
      const cmds = await posted(page);
      assert.ok(cmds.lastIndexOf("save_settings") < cmds.indexOf("quit_app"));
      assert.equal((await posted_args(page, "save_settings"))[0].settings.appearance.theme, "light");
    } finally {
      await context.close();
    }
  });
});

describe("the hotkey recorder", () => {
  test("records a combination from the program's capture events and saves it", async () => {
    const { page, context } = await open_main();
    try {
      await page.locator(".nav-item", { hasText: "快捷键与输入" }).click();
      const dictation = page.locator(".hotkey-field").first();
      await dictation.locator(".hotkey-display").click();
      await wait_posted(page, "start_hotkey_capture");
      await dictation.locator(".hotkey-wait").waitFor();
      await shot(page, "recorder-waiting.png");
      for (const key of ["LCtrl", "LShift", "Space"]) await emit(page, "hotkey-capture", { key, down: true });
      assert.deepEqual(await dictation.locator("kbd").allTextContents(), ["Ctrl", "Shift", "Space"]);
      await shot(page, "recorder-held.png");
      for (const key of ["Space", "LShift", "LCtrl"]) await emit(page, "hotkey-capture", { key, down: false });
      await wait_posted(page, "save_settings");
      assert.equal((await posted_args(page, "save_settings"))[0].settings.hotkeys.dictation, "Ctrl+Shift+Space");
      assert.equal((await posted(page)).filter((c) => c === "stop_hotkey_capture").length, 1);
      await page.locator(".save-status.saved").waitFor();
      assert.deepEqual(await page.locator(".shortcut-hint").first().locator("kbd").allTextContents(), ["Ctrl", "Shift", "Space"]);

      await dictation.locator(".hotkey-display").click();
      await wait_posted(page, "start_hotkey_capture", 2);
      await page.keyboard.down("KeyB");
      await page.keyboard.up("KeyB");
      await dictation.locator(".hotkey-notice").waitFor();
      assert.equal(
        await dictation.locator(".hotkey-notice").textContent(),
        "单独的「B」会影响正常打字，请加上 Ctrl、Alt 等修饰键",
      );
      await shot(page, "recorder-notice.png");
    } finally {
      await context.close();
    }
  });
});

describe("every page, both themes, small and usual size", () => {
  const sizes = [
    { width: 780, height: 540 },
    { width: 1000, height: 700 },
  ];
  for (const colorScheme of ["light", "dark"]) {
    for (const size of sizes) {
      test(`${colorScheme} at ${size.width}x${size.height}`, async () => {
        const { page, context, problems } = await open_main({ colorScheme, size });
        try {
          for (const [i, label] of NAV.entries()) {
            await page.locator(".nav-item", { hasText: label }).click();
            await page.locator(".nav-item.active", { hasText: label }).waitFor();
            // the page shown whole: the log's lines in, the preview played to its last frame
            if (label === "日志") await page.locator(".log-line").first().waitFor();
            if (label === "外观与动画") {
              const played = page.locator(".preview-stage .diff-final");
              await played.waitFor();
              await played.evaluate((el) => Promise.all(el.getAnimations().map((a) => a.finished)));
            }
            // nothing may stick out sideways
            const overflow = await page.evaluate(() => {
              const content = document.querySelector(".content");
              const sidebar = document.querySelector(".sidebar");
              return [content.scrollWidth - content.clientWidth, sidebar.scrollWidth - sidebar.clientWidth];
            });
            assert.deepEqual(overflow, [0, 0], `${label} overflows sideways`);
            await shot(page, `page-${colorScheme}-${size.width}x${size.height}-${i}.png`);
          }
          const foot = await page.evaluate(() => {
            const sidebar = document.querySelector(".sidebar");
            return sidebar.scrollHeight <= sidebar.clientHeight;
          });
          assert.ok(foot, "the sidebar needs scrolling");
          assert.deepEqual(problems.filter((p) => !p.includes("not available yet")), []);
        } finally {
          await context.close();
        }
      });
    }
  }
});
