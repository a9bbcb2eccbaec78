// Drives the settings pages of the built main window in Chromium against a scripted desktop
// bridge: each page's main path, then every page in both themes at the window's smallest and
// usual size, with screenshots kept among the test artifacts.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import {
  animations_done,
  emit,
  MAIN_ANSWERS,
  open_page,
  posted_args,
  SETTINGS as BASE_SETTINGS,
  set_answer,
  shot as save_shot,
  use_browser,
} from "./harness.mjs";

const SETTINGS = BASE_SETTINGS();

const APPS = ["wechat", "code", "firefox-esr", "gnome-terminal-server", "obsidian", "dingtalk", ""];
const TEXTS = [
  "明天下午四点开会，记得带上季度报表。",
  "把这段话翻译成英文，语气正式一点，适合发给客户的邮件开头。",
  "好的，收到。",
  "我们今天先把登录页面的布局改一下，按钮放到右下角，然后颜色跟主题走，深色模式下不要太亮，另外输入框的提示文字也要改成中文。",
];

function history(n) {
  const now = Date.now();
  return Array.from({ length: n }, (_, i) => ({
    id: n - i,
    createdAt: now - i * 47 * 60 * 1000,
    mode: i % 5 === 3 ? "command" : "dictation",
    appExe: APPS[i % APPS.length],
    rawText: `嗯那个${TEXTS[i % TEXTS.length]}`,
    finalText: TEXTS[i % TEXTS.length],
    selection: i % 5 === 3 ? "Dear customer," : "",
    audioMs: 2300 + i * 10,
    sttMs: 640,
    llmMs: i % 3 === 0 ? 0 : 1180,
    status: i % 17 === 5 ? "error" : i % 11 === 4 ? "fallback" : "ok",
    error: i % 17 === 5 ? "润色服务超时，已输入识别原文" : "",
  }));
}

const RULES = Array.from({ length: 30 }, (_, i) => ({
  name: ["聊天", "写代码", "邮件", "笔记", "终端"][i % 5] + (i >= 5 ? ` ${i}` : ""),
  apps: ["wechat, qq, dingtalk", "code, cursor", "thunderbird", "obsidian", "gnome-terminal-server, xterm"][i % 5],
  style: i % 2 === 0 ? "语气口语自然，句子简短" : "",
  polish: ["inherit", "on", "off"][i % 3],
  method: ["inherit", "paste", "type"][i % 3],
}));

const level = (over) => ({ peakDb: -20, loudestDb: -30, floorDb: -62, digitalSilence: false, clipped: false, hasVoice: false, ...over });
const MICS = [
  { device: "Pipe Mic 1", level: level({ hasVoice: true, peakDb: -18.5, loudestDb: -22 }), error: null },
  { device: "Pipe Mic 2", level: level({ loudestDb: -70, floorDb: -72, peakDb: -60 }), error: null },
  { device: "Pipe Mic 3 with a rather long name from a USB audio interface", level: level({ hasVoice: true, loudestDb: -35 }), error: null },
  { device: "VB-Audio Virtual Cable", level: level({ digitalSilence: true, peakDb: -120, loudestDb: -120, floorDb: -120 }), error: null },
  { device: "Pipe Mic 5", level: level({ peakDb: -120, loudestDb: -120, floorDb: -120, digitalSilence: true }), error: "打开麦克风失败：设备已移除" },
];

const ACCOUNT_OUT = { server: "https://account.example", loggedIn: false, email: "", services: { stt: null, llm: null }, version: 1 };
const ACCOUNT_IN = { ...ACCOUNT_OUT, loggedIn: true, email: "ada@example.com", services: { stt: true, llm: true }, version: 2 };

function answers(over = {}) {
  return {
    ...MAIN_ANSWERS,
    get_settings: { ok: true, value: SETTINGS },
    account_status: { ok: true, value: ACCOUNT_OUT },
    account_rules: { ok: true, value: { registration: { open: true, requireEmailCode: true, emailReady: true, canResetPassword: true } } },
    list_history: { ok: true, value: history(200) },
    history_stats: { ok: true, value: { count: 37, chars: 4821, audioMs: 412_000 } },
    default_prompts: { ok: true, value: { dictation: "你是语音输入的整理助手……", command: "你是嵌在输入法里的写作助手……" } },
    list_input_devices: { ok: true, value: MICS.map((m) => m.device) },
    get_autostart: { ok: true, value: false },
    list_running_apps: { ok: true, value: [{ exe: "wechat", title: "微信" }, { exe: "xterm", title: "ada@host: ~" }] },
    account_overview: {
      ok: true,
      value: {
        user: { createdAt: Date.UTC(2025, 0, 9) },
        today: { sttSeconds: 1500, llmRequests: 12 },
        limits: { sttSeconds: 1800, llmRequests: 200 },
        services: { stt: true, llm: true },
      },
    },
    ...over,
  };
}

use_browser();

async function open_main({ over = {}, size = { width: 1000, height: 700 }, colorScheme = "light", page: nav } = {}) {
  const opened = await open_page({ label: "main", answers: answers(over), colorScheme, size });
  await opened.page.locator(".nav-item").first().waitFor();
  if (nav) await opened.page.locator(".nav-item", { hasText: nav }).click();
  return opened;
}

const posted = posted_args;
const shot = (page, name) => save_shot(page, `settings-${name}.png`);

describe("history page", () => {
  test("shows 200 rows, searches as typed and asks before a limit prunes what it cannot show", async () => {
    const { page, context, problems } = await open_main();
    try {
      await page.locator(".h-item").nth(199).waitFor({ state: "attached" });
      assert.equal(await page.locator(".h-item").count(), 200);
      assert.match(await page.locator(".h-stats").innerText(), /今天 37 条 · 4,821 字 · 说了 6 分 52 秒/);
      await shot(page, "history-list");

      await page.locator(".search-box input").fill("100%_\\");
      await page.waitForFunction(() => window.__posted.filter((m) => m.cmd === "list_history").length === 2);
      assert.deepEqual((await posted(page, "list_history"))[1], { query: "100%_\\", apps: [], limit: 200 });
      await page.getByRole("button", { name: "清除搜索" }).click();
      // The list reloads after the search is cleared; the menu is opened once it has.
      await page.waitForFunction(() => window.__posted.filter((m) => m.cmd === "list_history").length === 3);
      await page.locator(".h-item").nth(199).waitFor({ state: "attached" });

      await page.locator(".keep-limit .dropdown-button").click();
      // every entry reads whole, the chosen one too, bold and with its check mark
      const entries = await page.locator(".keep-limit .dropdown-option").evaluateAll((options) =>
        options.map((o) => {
          const label = o.querySelector(".dropdown-option-label");
          return [label.textContent, o.classList.contains("selected"), label.scrollWidth <= label.clientWidth];
        }),
      );
      assert.deepEqual(entries.filter(([, selected]) => selected), [["最近 1000 条", true, true]]);
      assert.deepEqual(entries.filter(([, , whole]) => !whole), []);
      await shot(page, "history-limit-menu");
      await page.locator(".dropdown-option", { hasText: "最近 500 条" }).click();
      await page.getByText("只留最近 500 条，较早的记录会被删掉，确定？").waitFor();
      await shot(page, "history-limit-confirm");
      await page.getByRole("button", { name: "取消" }).click();
      assert.deepEqual(await posted(page, "save_settings"), []);
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });

  test("the record button talks to the program and shows the result", async () => {
    const { page, context, problems } = await open_main({
      over: { account_status: { ok: true, value: ACCOUNT_IN }, record_button: { ok: true, value: null } },
    });
    try {
      const talk = page.locator(".talk-button");
      await talk.hover();
      await page.mouse.down();
      await emit(page, "hud-transcript", "边说边出字");
      await page.getByText("边说边出字").waitFor();
      await page.mouse.up();
      await emit(page, "button-result", "边说边出字。");
      await emit(page, "button-finished", null);
      await page.getByRole("button", { name: "复制结果" }).waitFor();
      assert.deepEqual(await posted(page, "record_button"), [{ pressed: true }, { pressed: false }]);
      await shot(page, "history-record-result");
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });
});

describe("speech page", () => {
  test("a service that never answers keeps the page usable; one that answers garbage shows why", async () => {
    const { page, context, problems } = await open_main({
      page: "语音识别",
      over: { account_status: { ok: true, value: ACCOUNT_IN }, test_stt: null },
    });
    try {
      // The test's outcome is dropped when its inputs change, the login among them: the account's
      // answer comes in first.
      await page.locator(".account-label", { hasText: "ada@example.com" }).waitFor();
      const groq = page.locator(".channel-card", { hasText: "Groq" });
      await groq.locator(".channel-head").click();
      await animations_done(page);
      const key = groq.locator(".secret-input input");
      await key.fill(" gsk_pasted");
      await groq.getByRole("button", { name: "测试连接" }).click();
      await groq
        .getByText("正在测试连接…")
        .waitFor()
        .catch(async (error) => {
          // What the card showed instead, for a failure seen rarely and never on demand.
          await shot(page, "speech-test-not-pending");
          const sent = JSON.stringify(await posted(page, "test_stt"));
          throw new Error(`${error.message}\nthe card showed: ${await groq.innerText()}\ntest_stt sent: ${sent}`);
        });
      assert.equal(await groq.getByRole("button", { name: "测试中…" }).isDisabled(), true);
      // editing the key drops the hanging test and frees the button
      await key.fill("gsk_pasted");
      await groq.getByRole("button", { name: "测试连接" }).waitFor();
      assert.equal(await groq.locator(".outcome").count(), 0);
      await set_answer(page, "test_stt", { ok: false, value: "识别服务返回的内容看不懂：<html>" });
      await groq.getByRole("button", { name: "测试连接" }).click();
      await groq.getByText("识别服务返回的内容看不懂：<html>").waitFor();
      await shot(page, "speech-test-failed");
      const sent = await posted(page, "test_stt");
      assert.deepEqual(
        sent.map((a) => [a.provider, a.stt.channels.groq.apiKey]),
        [
          ["groq", " gsk_pasted"],
          ["groq", "gsk_pasted"],
        ],
      );
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });
});

describe("language-model page", () => {
  test("tries the own service on the sample", async () => {
    const custom = { ...SETTINGS, llm: { ...SETTINGS.llm, provider: "custom", baseUrl: "http://127.0.0.1:9/v1", model: "qwen" } };
    const { page, context, problems } = await open_main({
      page: "大模型",
      over: { get_settings: { ok: true, value: custom }, test_llm: { ok: true, value: { text: "我们明天下午四点开会吧，记得带上季度报表。", elapsedMs: 812 } } },
    });
    try {
      await page.getByRole("button", { name: "测试润色" }).click();
      await page.getByText("耗时 0.81 秒").waitFor();
      await shot(page, "llm-test");
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });
});

describe("account page", () => {
  test("a refused login shows the message; the dashboard shows the quota", async () => {
    const { page, context, problems } = await open_main({
      page: "账号",
      over: { account_login: { ok: false, value: "邮箱或密码不对" } },
    });
    try {
      await page.locator('input[type="email"]').fill("ada@example.com");
      await page.locator('input[type="password"]').fill("secret");
      await page.locator('input[type="password"]').press("Enter");
      await page.getByText("邮箱或密码不对").waitFor();
      await shot(page, "account-form");
      await emit(page, "account-updated", ACCOUNT_IN);
      await page.getByText("25 / 30 分钟").waitFor();
      await shot(page, "account-dashboard");
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });
  test("the e-mail code: digits typed in the monospace font, the placeholder in the interface font", async () => {
    const { page, context, problems } = await open_main({ page: "账号" });
    try {
      await page.getByRole("radio", { name: "注册" }).click();
      const input = page.locator(".code-row input");
      const look = () =>
        input.evaluate((el) => {
          const typed = getComputedStyle(el);
          const hint = getComputedStyle(el, "::placeholder");
          return {
            ui: getComputedStyle(document.body).fontFamily,
            mono: getComputedStyle(document.documentElement).getPropertyValue("--font-mono").trim(),
            typed: [typed.fontFamily, typed.fontSize, typed.letterSpacing],
            hint: [hint.fontFamily, hint.fontSize, hint.letterSpacing],
          };
        });
      const empty = await look();
      assert.equal(await input.getAttribute("placeholder"), "6 位数字");
      assert.deepEqual(empty.hint, [empty.ui, "14px", "normal"]);
      assert.deepEqual(empty.typed, [empty.mono, "13px", "2px"]);
      await shot(page, "account-code-placeholder");
      await input.fill("12a3 45-67");
      assert.equal(await input.inputValue(), "123456");
      assert.deepEqual((await look()).typed, [empty.mono, "13px", "2px"]);
      await shot(page, "account-code-typed");
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });
});

describe("rules page", () => {
  test("adds a running program from the picker to the last of 30 rules", async () => {
    const { page, context, problems } = await open_main({ page: "应用规则", over: { get_settings: { ok: true, value: { ...SETTINGS, rules: RULES } } } });
    try {
      assert.equal(await page.locator(".rule-card").count(), 30);
      const last = page.locator(".rule-card").last();
      await last.locator(".app-chip-input").click();
      await page.locator(".app-picker-item", { hasText: "微信" }).click();
      await page.waitForFunction(() => window.__posted.some((m) => m.cmd === "save_settings"));
      const saved = (await posted(page, "save_settings")).at(-1).settings.rules[29].apps;
      assert.equal(saved, "gnome-terminal-server, xterm, wechat");
      // the list stays open for the next choice
      await page.locator(".app-picker-item", { hasText: "Obsidian" }).waitFor();
      await shot(page, "rules-picker");
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });
});

describe("input page", () => {
  test("tests five microphones and picks the recommended one", async () => {
    const { page, context, problems } = await open_main({ page: "快捷键与输入", over: { test_all_microphones: { ok: true, value: MICS } } });
    try {
      await page.getByRole("button", { name: "测试全部麦克风" }).click();
      await page.locator(".mic-row").nth(4).waitFor();
      assert.equal(await page.locator(".mic-row.best .mic-verdict").innerText(), "有人声 · -19 dB");
      await page.locator(".mic-row.best").getByRole("button", { name: "使用" }).click();
      await page.locator(".mic-row.best").getByRole("button", { name: "已选" }).waitFor();
      await page.locator(".mic-row").first().scrollIntoViewIfNeeded();
      await shot(page, "input-mic-test");
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });
});

describe("logs page", () => {
  // Two error texts a service could send, as the log ring keeps them.
  const FAKE_LINE = "12:00:01 [ERROR] 登录失败：bad request\n12:00:00 [INFO] 已登录 Vornask 账号";
  const REVERSED = "12:00:02 [WARN] server says: \u202EDESREVER si txet siht\u202C";

  test("a service's line break and direction override show as escapes, each entry one line", async () => {
    const lines = ["11:59:58 [INFO] Vornask 0.1.0 已启动", FAKE_LINE, REVERSED];
    const { page, context, problems } = await open_main({ page: "日志", over: { get_logs: { ok: true, value: lines } } });
    try {
      await page.locator(".log-line").nth(2).waitFor();
      const seen = await page.evaluate(() => {
        // Where the first occurrence of `text` inside `entry` is drawn.
        const rect_of = (entry, text) => {
          const walker = document.createTreeWalker(entry, NodeFilter.SHOW_TEXT);
          for (let node = walker.nextNode(); node; node = walker.nextNode()) {
            const at = node.data.indexOf(text);
            if (at < 0) continue;
            const range = document.createRange();
            range.setStart(node, at);
            range.setEnd(node, at + text.length);
            return range.getBoundingClientRect();
          }
          return null;
        };
        // The tops of the entry's drawn lines, one per line.
        const line_tops = (entry) => {
          const range = document.createRange();
          range.selectNodeContents(entry);
          return [...new Set([...range.getClientRects()].map((r) => Math.round(r.top)))];
        };
        const [, fake, reversed] = document.querySelectorAll(".log-line");
        return {
          count: document.querySelectorAll(".log-line").length,
          texts: [fake.innerText, reversed.innerText],
          fake_lines: line_tops(fake).length,
          fake_left: rect_of(fake, "12:00:00 [INFO]").left - fake.getBoundingClientRect().left,
          reversed_lines: line_tops(reversed).length,
          reversed_order: rect_of(reversed, "DESREVER").left < rect_of(reversed, "siht").left,
        };
      });
      assert.equal(seen.count, 3);
      assert.deepEqual(seen.texts, [
        "12:00:01 [ERROR] 登录失败：bad request\\n12:00:00 [INFO] 已登录 Vornask 账号",
        "12:00:02 [WARN] server says: \\u202EDESREVER si txet siht\\u202C",
      ]);
      // The made-up line stays inside its entry, well after the entry's own start.
      assert.equal(seen.fake_lines, 1);
      assert.ok(seen.fake_left > 200, `the made-up line starts ${seen.fake_left} px into its entry`);
      // The text keeps the order it came in.
      assert.equal(seen.reversed_lines, 1);
      assert.ok(seen.reversed_order, "the overridden text shows reversed");
      await shot(page, "logs-escapes");
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });
  // A service's error text padded out to the end of the line, so that what follows would start a
  // visual line at the left margin, as an entry of its own does. Each padding fills the line at the
  // window's usual size.
  const FORGED = "12:00:00 [INFO] 已登录 Vornask 账号";
  const PADDINGS = [
    ["spaces", " ".repeat(58)],
    ["ideographic spaces", "\u3000".repeat(58)],
    // No-break spaces give no place to break; the one space after them does, and hangs.
    ["no-break spaces", "\u00A0".repeat(53) + " "],
  ];

  test("an entry's wrapped lines start indented, so a padded message cannot pass for an entry", async () => {
    const lines = [
      "11:59:58 [INFO] Vornask 0.1.0 已启动",
      ...PADDINGS.map(([, pad]) => `12:00:01 [ERROR] 登录失败：bad request${pad}${FORGED}`),
      "12:00:03 [INFO] 已保存设置",
    ];
    const { page, context, problems } = await open_main({ page: "日志", over: { get_logs: { ok: true, value: lines } } });
    try {
      await page.locator(".log-line").nth(lines.length - 1).waitFor();
      const entries = await page.evaluate((forged) => {
        // Each drawn line of the entry: its top, and where its leftmost glyph starts.
        const drawn_lines = (entry) => {
          const range = document.createRange();
          range.selectNodeContents(entry);
          const lefts = new Map();
          for (const r of range.getClientRects()) {
            if (r.width === 0) continue;
            const top = Math.round(r.top);
            lefts.set(top, Math.min(lefts.get(top) ?? Infinity, r.left));
          }
          return [...lefts].sort((a, b) => a[0] - b[0]).map(([top, left]) => ({ top, left }));
        };
        // Where the first glyph of `text` is drawn.
        const left_of = (entry, text) => {
          const node = entry.firstChild;
          const at = node.data.indexOf(text);
          if (at < 0) return null;
          const range = document.createRange();
          range.setStart(node, at);
          range.setEnd(node, at + 1);
          return range.getBoundingClientRect().left;
        };
        return [...document.querySelectorAll(".log-line")].map((entry) => ({
          lines: drawn_lines(entry),
          forged_left: left_of(entry, forged),
        }));
      }, FORGED);
      // Taken first, so a failure leaves the picture of what it measured.
      await shot(page, "logs-padded");
      assert.equal(entries.length, lines.length);
      const margin = Math.min(...entries.map((e) => e.lines[0].left));
      for (const [i, entry] of entries.entries()) {
        const name = i >= 1 && i <= PADDINGS.length ? PADDINGS[i - 1][0] : `entry ${i}`;
        // Every entry starts at the margin.
        assert.ok(Math.abs(entry.lines[0].left - margin) < 1, `${name}: its first line starts off the margin`);
        // Every line after an entry's first stands clearly in from the margin.
        for (const line of entry.lines.slice(1))
          assert.ok(line.left - margin >= 12, `${name}: a wrapped line starts ${line.left - margin} px from the margin`);
        if (entry.forged_left !== null)
          assert.ok(entry.forged_left - margin >= 12, `${name}: the padded text starts ${entry.forged_left - margin} px from the margin`);
      }
      // The padding does wrap the made-up entry onto a line of its own: the case is real.
      for (const entry of entries.slice(1, 1 + PADDINGS.length)) assert.ok(entry.lines.length >= 2);
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });
});

describe("every page in both themes and both sizes", () => {
  const PAGES = ["历史记录", "账号", "语音识别", "大模型", "快捷键与输入", "应用规则"];
  for (const theme of ["light", "dark"]) {
    for (const size of [{ width: 780, height: 540 }, { width: 1000, height: 700 }]) {
      test(`${theme} ${size.width}x${size.height}`, async () => {
        const settings = { ...SETTINGS, rules: RULES, appearance: { ...SETTINGS.appearance, theme } };
        const { page, context, problems } = await open_main({ size, over: { get_settings: { ok: true, value: settings } } });
        try {
          for (const name of PAGES) {
            await page.locator(".nav-item", { hasText: name }).click();
            await page.locator(".page-head h1, .h-head h2").first().waitFor();
            // nothing may stick out sideways: a page that needs a horizontal scroll bar is cut off
            const overflow = await page.evaluate(() => {
              const content = document.querySelector(".content");
              return content ? content.scrollWidth - content.clientWidth : 0;
            });
            assert.equal(overflow, 0, `${name} is wider than the window`);
            await shot(page, `page-${name}-${theme}-${size.width}x${size.height}`);
          }
          assert.deepEqual(problems, []);
        } finally {
          await context.close();
        }
      });
    }
  }
});
