import { api } from "../api";
import { watch_appearance } from "../appearance";
import { listen, release } from "../bridge";
import { DiffPlayer } from "../diff/diff_player";
import "../diff/diff.css";
import { error_text } from "../errors";
import type { AppearanceSettings } from "../types";
import { element, place } from "./element";
import { read_hud_state, type HudState } from "./hud_state";
import { WindowShape } from "./window_shape";
import "./floating_frame.css";
import "./review.css";

/** How long the finished animation stays before the text becomes editable. */
export const EDITABLE_AFTER_MS = 250;

const EDITABLE_HINT = "可以直接修改 · Enter 应用 · Shift+Enter 换行 · Esc 取消";
const PLAYING_HINT = "整理中…";

/** One opened review; a new object per "review-open", so answers can tell whose they are. */
export interface Review {
  state: HudState;
  scene: string;
  /** The program's number for the review, when it sent one. */
  id: number | undefined;
}

const EMPTY_STATE: HudState = { phase: "done", mode: "dictation", text: "", detail: "", raw: "", scene: "" };

export function read_review(payload: unknown): Review | null {
  if (typeof payload !== "object" || payload === null || Array.isArray(payload)) return null;
  const p = payload as Record<string, unknown>;
  const id = typeof p.id === "number" && Number.isSafeInteger(p.id) && p.id >= 0 ? p.id : undefined;
  return {
    state: read_hud_state(p.state) ?? EMPTY_STATE,
    scene: typeof p.scene === "string" ? p.scene : "",
    id,
  };
}

export function review_title(review: Review): string {
  switch (review.state.mode) {
    case "command":
      return "改写结果";
    case "dictation":
      return review.scene !== "" ? `${review.scene}场景润色完成` : "润色完成";
  }
}

function copy_text(text: string): void {
  const fallback = () => {
    const area = document.createElement("textarea");
    area.value = text;
    area.style.position = "fixed";
    area.style.opacity = "0";
    document.body.appendChild(area);
    area.select();
    try {
      document.execCommand("copy");
    } catch {
      // a clipboard that refuses is not reported
    }
    area.remove();
  };
  try {
    if (navigator.clipboard?.writeText) navigator.clipboard.writeText(text).catch(fallback);
    else fallback();
  } catch {
    fallback();
  }
}

function button(className: string, label: string, onClick: () => void): HTMLButtonElement {
  const b = element("button", `review-btn ${className}`, label);
  b.type = "button";
  b.addEventListener("click", onClick);
  return b;
}

/**
 * One panel's elements. A new panel comes with a new offered text, so it animates in; the
 * same text offered again keeps the panel and resets it.
 */
interface Panel {
  offered: string;
  root: HTMLDivElement;
  hint: HTMLSpanElement;
  title: HTMLSpanElement;
  field: HTMLTextAreaElement | null;
  playing: { box: HTMLDivElement; player: DiffPlayer } | null;
  note: HTMLDivElement;
  cancel: HTMLButtonElement;
  copy: HTMLButtonElement;
  apply: HTMLButtonElement;
}

/**
 * The review window's panel, drawn from the program's "review-open" events inside `mount`:
 * the offered text, editable, to apply, copy or cancel. Returns the function that takes it
 * down.
 */
export function mount_review(mount: HTMLElement): () => void {
  const stage = element("div", "review-stage");
  mount.append(stage);
  const shape = new WindowShape();
  let appearance: AppearanceSettings | undefined;
  let review: Review | null = null;
  let text = "";
  let editable = false;
  let applying = false;
  let error = "";
  let panel: Panel | null = null;
  // What the field was last focused for: it takes the focus again when either changes.
  let focusedFor: { review: Review | null; editable: boolean } = { review: null, editable: false };
  // The review whose panel the window's shape follows; nothing yet.
  let shapedFor: Review | null | undefined;

  const apply = () => {
    const target = review;
    if (!target || applying || text.trim() === "") return;
    applying = true;
    draw();
    api.reviewApply(text, target.id).then(
      () => {
        // A late answer about an earlier review leaves a newer one alone.
        if (review !== target) return;
        review = null;
        draw();
      },
      (reason: unknown) => {
        if (review !== target) return;
        error = error_text(reason);
        applying = false;
        draw();
      },
    );
  };

  const cancel = () => {
    const target = review;
    if (!target) return;
    api.reviewCancel(target.id).catch(() => {});
    review = null;
    draw();
  };

  const make_editable = () => {
    editable = true;
    draw();
  };

  // The animation's end makes the text editable a moment later, unless another review came.
  const diff_done = () => {
    const target = review;
    setTimeout(() => {
      if (review === target && !editable) make_editable();
    }, EDITABLE_AFTER_MS);
  };

  const new_panel = (offered: string): Panel => {
    const root = element("div", "review-panel");
    const head = element("div", "review-head");
    const title = element("span", "review-title");
    const hint = element("span", "review-hint");
    head.append(element("span", "review-dot"), title, hint);
    const actions = element("div", "review-actions");
    const p: Panel = {
      offered,
      root,
      hint,
      title,
      field: null,
      playing: null,
      note: element("div", "review-note"),
      cancel: button("ghost", "取消", cancel),
      copy: button("ghost", "复制", () => copy_text(text)),
      apply: button("primary", "应用", apply),
    };
    actions.append(p.cancel, p.copy, p.apply);
    root.append(head, actions);
    return p;
  };

  const draw_body = (p: Panel, r: Review) => {
    if (editable) {
      if (p.playing) {
        p.playing.player.stop();
        p.playing.box.remove();
        p.playing = null;
      }
      if (!p.field) {
        const field = element("textarea", "review-text");
        field.spellcheck = false;
        field.value = text;
        field.addEventListener("input", () => {
          text = field.value;
          draw();
        });
        p.field = field;
        p.root.insertBefore(field, p.root.children[1]);
      }
      if (p.field.value !== text) p.field.value = text;
      return;
    }
    p.field?.remove();
    p.field = null;
    if (!p.playing) {
      const box = element("div", "review-text review-animating");
      box.addEventListener("click", make_editable);
      const span = element("span");
      box.append(span);
      p.root.insertBefore(box, p.root.children[1]);
      p.playing = { box, player: new DiffPlayer(span) };
    }
    const effect = appearance?.markEffect || "fade";
    p.playing.player.play_for(r, { raw: r.state.raw, final: r.state.text, effect, onDone: diff_done });
  };

  const drop_panel = () => {
    panel?.playing?.player.stop();
    panel?.root.remove();
    panel = null;
  };

  const draw = () => {
    const r = review;
    if (!r) {
      drop_panel();
    } else {
      if (panel?.offered !== r.state.text) {
        drop_panel();
        panel = new_panel(r.state.text);
        stage.append(panel.root);
      }
      const p = panel;
      p.title.textContent = review_title(r);
      p.hint.textContent = editable ? EDITABLE_HINT : PLAYING_HINT;
      draw_body(p, r);
      const note = error !== "" ? error : r.state.detail;
      p.note.textContent = note;
      place(p.root, p.note, note !== "", p.apply.parentElement);
      p.cancel.disabled = applying;
      p.copy.disabled = applying;
      p.apply.disabled = applying || text.trim() === "";
      p.apply.textContent = applying ? "应用中…" : "应用";
    }
    // The field takes the focus with the caret at the end whenever it becomes editable and
    // whenever a review arrives while it is.
    if (focusedFor.review !== r || focusedFor.editable !== editable) {
      focusedFor = { review: r, editable };
      const field = panel?.field;
      if (editable && field) {
        field.focus();
        const end = field.value.length;
        field.setSelectionRange(end, end);
      }
    }
    if (shapedFor !== r) {
      shapedFor = r;
      shape.follow(panel?.root ?? null);
    }
  };

  const on_key = (e: KeyboardEvent) => {
    if (!review) return;
    const composing = e.isComposing || e.keyCode === 229;
    if (!editable && Array.from(e.key).length === 1 && !e.ctrlKey && !e.altKey && !e.metaKey && !composing) {
      e.preventDefault();
      text += e.key;
      make_editable();
      return;
    }
    if (e.key === "Escape") {
      e.preventDefault();
      cancel();
      return;
    }
    if (e.key === "Enter" && !e.shiftKey && !composing) {
      if (e.target instanceof HTMLButtonElement) return;
      e.preventDefault();
      apply();
    }
  };
  window.addEventListener("keydown", on_key);

  const subscription = listen<unknown>("review-open", (event) => {
    const next = read_review(event.payload);
    if (!next) return;
    review = next;
    text = next.state.text;
    error = "";
    applying = false;
    editable = next.state.raw === "" || appearance?.showDiff === false;
    draw();
  });
  draw();
  const stop_watching = watch_appearance((next) => {
    appearance = next;
    draw();
  });

  return () => {
    stop_watching();
    release(subscription);
    window.removeEventListener("keydown", on_key);
    shape.stop();
    drop_panel();
    stage.remove();
  };
}
