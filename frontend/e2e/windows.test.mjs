// The HUD and the review window in Chromium, driven by the program's events.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { SETTINGS, emit, open_page, posted_args, shot, use_browser, wait_posted } from "./harness.mjs";

use_browser();

const hud_state = (phase, fields = {}) => ({ phase, mode: "dictation", text: "", detail: "", raw: "", scene: "", ...fields });

async function open_window(label, answers = {}) {
  return open_page({
    label,
    answers: { get_settings: { ok: true, value: SETTINGS({ markColor: "#ff5470" }) }, ...answers },
  });
}

describe("the HUD", () => {
  test("follows a dictation from recording to the played correction", async () => {
    const { page, context, problems } = await open_window("hud");
    try {
      await page.locator(".hud-stage").waitFor({ state: "attached" });
      assert.equal(await page.locator(".hud-capsule").count(), 0);
      await emit(page, "hud-state", hud_state("recording", { detail: "松开结束 · 单击锁定 · Esc 取消", scene: "聊天" }));
      for (const level of [0.2, 0.9, 1, 0.7]) await emit(page, "audio-level", level);
      await emit(page, "hud-transcript", "嗯那个我们明天下午三点开会吧");
      await page.waitForFunction(() =>
        [...document.querySelectorAll(".hud-bar")].some((b) => b.style.transform !== "scaleY(0.12)"),
      );
      await page.waitForTimeout(200);
      await shot(page, "hud-recording.png", { omitBackground: true });
      assert.equal(await page.locator(".hud-text").textContent(), "嗯那个我们明天下午三点开会吧");

      await emit(page, "hud-state", hud_state("working", { detail: "识别中…" }));
      await page.locator(".hud-spinner").waitFor();
      await shot(page, "hud-working.png", { omitBackground: true });

      await emit(
        page,
        "hud-state",
        hud_state("done", { text: "我们明天下午四点开会吧。", raw: "嗯那个我们明天下午三点开会吧", detail: "已输入", scene: "聊天" }),
      );
      // The removed runs are marked in the saved mark colour (the mark's own fade-in is left alone).
      await page.waitForFunction(() => document.querySelector(".diff-removed") !== null || document.querySelector(".diff-final") !== null);
      assert.equal(
        await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue("--mark-color").trim()),
        "#ff5470",
      );
      await shot(page, "hud-done-marked.png", { omitBackground: true });
      await page.locator(".diff-final").waitFor();
      assert.equal(await page.locator(".hud-text").textContent(), "我们明天下午四点开会吧。");
      await shot(page, "hud-done.png", { omitBackground: true });
      // The shell is told the capsule's and the badge's boxes, for a desktop without a compositor.
      const shape = (await posted_args(page, "__set_shape")).at(-1).rects;
      const box = await page.locator(".hud-capsule").boundingBox();
      assert.equal(shape.length, 2);
      assert.deepEqual(
        [shape[0].x, shape[0].y, shape[0].width, shape[0].height, shape[0].radius].map(Math.round),
        [box.x, box.y, box.width, box.height, 22].map(Math.round),
      );

      await emit(page, "hud-state", hud_state("error", { detail: "连接 Vornask 服务器 失败：等待响应超时，稍后再试" }));
      await page.locator(".hud-notice").waitFor();
      await shot(page, "hud-error.png", { omitBackground: true });
      await emit(page, "hud-hidden");
      assert.equal(await page.locator(".hud-capsule").count(), 0);
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });

  test("stays usable after bad events and a 100,000-character transcript", async () => {
    const { page, context, problems } = await open_window("hud");
    try {
      await page.locator(".hud-stage").waitFor({ state: "attached" });
      await emit(page, "hud-state", null);
      await emit(page, "hud-state", { phase: 7 });
      await emit(page, "audio-level", "loud");
      await emit(page, "hud-state", hud_state("recording"));
      await emit(page, "hud-transcript", "长".repeat(100_000));
      const box = await page.locator(".hud-capsule").boundingBox();
      assert.ok(box.height < 150, `capsule ${box.height} px high`);
      await shot(page, "hud-long.png", { omitBackground: true });
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });
});

describe("the review window", () => {
  test("plays, takes a typed key, applies with Enter and sends the review's number", async () => {
    const { page, context, problems } = await open_window("review", { review_apply: { ok: true, value: null } });
    try {
      await page.locator(".review-stage").waitFor({ state: "attached" });
      await emit(page, "review-open", {
        state: hud_state("done", { text: "我们明天下午四点开会吧。", raw: "嗯我们明天下午三点开会吧" }),
        scene: "聊天",
        id: 12,
      });
      // The first hint the panel shows, read as soon as it is there.
      const firstHint = await page.waitForFunction(() => document.querySelector(".review-hint")?.textContent);
      assert.equal(await firstHint.jsonValue(), "整理中…");
      assert.equal(await page.locator(".review-title").textContent(), "聊天场景润色完成");
      await page.waitForTimeout(300);
      await shot(page, "review-animating.png", { omitBackground: true });
      await page.keyboard.press("KeyX");
      const field = page.locator("textarea.review-text");
      await field.waitFor();
      assert.equal(await field.inputValue(), "我们明天下午四点开会吧。x");
      await page.keyboard.press("Shift+Enter");
      await page.keyboard.type("第二行");
      await shot(page, "review-editing.png", { omitBackground: true });
      await page.keyboard.press("Enter");
      await wait_posted(page, "review_apply");
      assert.deepEqual(await posted_args(page, "review_apply"), [{ text: "我们明天下午四点开会吧。x\n第二行", id: 12 }]);
      await page.locator(".review-panel").waitFor({ state: "detached" });
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });

  test("shows a refusal in the note line, cancels with Escape, and survives a program that never answers", async () => {
    const { page, context } = await open_window("review", {
      review_apply: { ok: false, value: "模拟键入被系统拦截" },
      review_cancel: null,
    });
    try {
      await page.locator(".review-stage").waitFor({ state: "attached" });
      await emit(page, "review-open", { state: hud_state("done", { text: "好的", mode: "command" }), scene: "" });
      await page.locator("textarea.review-text").waitFor();
      assert.equal(await page.locator(".review-title").textContent(), "改写结果");
      await page.keyboard.press("Enter");
      await page.locator(".review-note", { hasText: "模拟键入被系统拦截" }).waitFor();
      await shot(page, "review-refused.png", { omitBackground: true });
      await page.keyboard.press("Escape");
      await page.locator(".review-panel").waitFor({ state: "detached" });
      assert.deepEqual(await posted_args(page, "review_cancel"), [{}]);
      await emit(page, "review-open", { state: hud_state("done", { text: "再来".repeat(50_000) }), scene: "" });
      await page.locator("textarea.review-text").waitFor();
      const box = await page.locator(".review-panel").boundingBox();
      assert.ok(box.height <= 330, `panel ${box.height} px high`);
      await shot(page, "review-long.png", { omitBackground: true });
    } finally {
      await context.close();
    }
  });
});
