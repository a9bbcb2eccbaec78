import { watch_appearance } from "../appearance";
import { listen, release, type Unlisten } from "../bridge";
import { DiffPlayer } from "../diff/diff_player";
import "../diff/diff.css";
import type { AppearanceSettings } from "../types";
import { element, place } from "./element";
import {
  BAR_REST_SCALE,
  LEVEL_BAR_WEIGHTS,
  LIVE_PHASES,
  bar_scale,
  capsule_content,
  read_hud_state,
  smooth_level,
  type HudPhase,
  type HudState,
} from "./hud_state";
import { WindowShape } from "./window_shape";
import "./floating_frame.css";
import "./hud.css";

/** Nine bars that follow the microphone level once per frame. */
class LevelBars {
  readonly element = element("span", "hud-bars");
  target = 0;
  private frame = 0;

  constructor() {
    const bars = LEVEL_BAR_WEIGHTS.map(() => {
      const bar = element("span", "hud-bar");
      bar.style.transform = `scaleY(${BAR_REST_SCALE})`;
      return bar;
    });
    this.element.append(...bars);
    let smoothed = 0;
    const step = (t: number) => {
      smoothed = smooth_level(smoothed, this.target);
      bars.forEach((bar, k) => {
        bar.style.transform = `scaleY(${bar_scale(smoothed, k, t)})`;
      });
      this.frame = requestAnimationFrame(step);
    };
    this.frame = requestAnimationFrame(step);
  }

  stop(): void {
    cancelAnimationFrame(this.frame);
  }
}

/**
 * The capsule is redrawn with every running transcript, several times a second while the user
 * speaks: an unchanged text written again would still make a new text node each time.
 */
function set_text(el: HTMLElement, text: string): void {
  if (el.textContent !== text) el.textContent = text;
}

type IndicatorKind = "bars" | "spinner" | "glyph";

function indicator_of(phase: HudPhase): { kind: IndicatorKind; glyph: string } {
  switch (phase) {
    case "recording":
    case "locked":
      return { kind: "bars", glyph: "" };
    case "working":
      return { kind: "spinner", glyph: "" };
    case "done":
      return { kind: "glyph", glyph: "✓" };
    case "warn":
      return { kind: "glyph", glyph: "!" };
    case "error":
      return { kind: "glyph", glyph: "×" };
    default: {
      // A phase the program gained must be given its indicator here.
      const unknown: never = phase;
      throw new Error(`no indicator for the HUD phase ${String(unknown)}`);
    }
  }
}

/** One capsule's elements; a new one on the way into or out of recording, so it animates in. */
interface Capsule {
  key: string;
  root: HTMLDivElement;
  scene: HTMLSpanElement;
  indicator: HTMLDivElement;
  indicatorKind: IndicatorKind | null;
  bars: LevelBars | null;
  title: HTMLDivElement;
  mode: HTMLSpanElement;
  detail: HTMLSpanElement;
  notice: HTMLDivElement;
  text: HTMLDivElement;
  shownText: string | null;
  diff: DiffPlayer | null;
}

function new_capsule(key: string): Capsule {
  const root = element("div");
  const body = element("div", "hud-body");
  const title = element("div", "hud-title");
  const mode = element("span", "hud-mode");
  title.append(mode);
  const indicator = element("div", "hud-indicator");
  root.append(indicator, body);
  body.append(title);
  return {
    key,
    root,
    scene: element("span", "hud-scene"),
    indicator,
    indicatorKind: null,
    bars: null,
    title,
    mode,
    detail: element("span", "hud-detail"),
    notice: element("div", "hud-notice"),
    text: element("div", "hud-text"),
    shownText: null,
    diff: null,
  };
}

/** Words the capsule shows often, in both scripts, with digits and punctuation. */
const WARM_TEXT = "听写改写 松开结束 · 单击锁定 · Esc 取消 识别中… 已输入 Aa09，。";

/**
 * Lays out a capsule with every text style the capsule uses, hidden, and paints its texts on a
 * canvas in the same fonts, then drops both. The engine's memory release throws away the fonts
 * and glyphs no page shows, and the next capsule would load them again while the user waits for
 * it to appear; this loads them while nobody waits.
 */
function warm_capsule(mount: HTMLElement): void {
  const c = new_capsule("warm");
  c.root.className = "hud-capsule phase-done";
  const glyph = element("span", "hud-glyph", "✓!×");
  c.indicator.append(glyph);
  c.root.append(c.scene);
  c.title.append(c.detail);
  c.title.parentElement!.append(c.notice, c.text);
  const texts = [c.mode, c.detail, c.scene, c.notice, c.text];
  for (const t of texts) t.textContent = WARM_TEXT;
  const holder = element("div", "hud-warm");
  holder.append(c.root);
  mount.append(holder);
  holder.getBoundingClientRect();
  const canvas = element("canvas");
  // Wide and tall enough that no text falls outside it, where it would not be drawn.
  canvas.width = 800;
  canvas.height = 40;
  const paint = canvas.getContext("2d");
  for (const t of [...texts, glyph]) {
    if (!paint) break;
    const style = getComputedStyle(t);
    paint.font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
    paint.fillText(t.textContent ?? "", 0, 30);
  }
  holder.remove();
}

/**
 * The HUD's capsule, drawn from the program's "hud-state", "hud-transcript", "hud-hidden" and
 * "audio-level" events inside `mount`. Returns the function that takes it down.
 */
export function mount_hud(mount: HTMLElement): () => void {
  const stage = element("div", "hud-stage");
  mount.append(stage);
  const shape = new WindowShape(".hud-scene");
  let appearance: AppearanceSettings | undefined;
  let state: HudState | null = null;
  let transcript = "";
  let lastPhase: HudPhase | null = null;
  let capsule: Capsule | null = null;

  const drop_capsule = () => {
    capsule?.bars?.stop();
    capsule?.diff?.stop();
    capsule?.root.remove();
    capsule = null;
  };

  const draw_indicator = (c: Capsule, phase: HudPhase) => {
    const { kind, glyph } = indicator_of(phase);
    if (kind !== c.indicatorKind) {
      c.bars?.stop();
      c.bars = kind === "bars" ? new LevelBars() : null;
      const shown = c.bars ? c.bars.element : element("span", kind === "spinner" ? "hud-spinner" : "hud-glyph");
      c.indicator.replaceChildren(shown);
      c.indicatorKind = kind;
    }
    if (kind === "glyph") c.indicator.firstElementChild!.textContent = glyph;
  };

  const draw_text = (c: Capsule, s: HudState, shownText: string, hasText: boolean) => {
    const body = c.title.parentElement!;
    place(body, c.text, hasText);
    const showDiff = hasText && s.raw !== "" && appearance?.showDiff !== false;
    if (!showDiff && c.diff) {
      c.diff.stop();
      c.diff = null;
      c.text.replaceChildren();
      c.shownText = null;
    }
    if (showDiff) {
      if (!c.diff) {
        const span = element("span");
        c.text.replaceChildren(span);
        c.diff = new DiffPlayer(span);
      }
      c.diff.play_for(s, { raw: s.raw, final: s.text, effect: appearance?.markEffect || "fade" });
    } else if (hasText && c.shownText !== shownText) {
      // A long recording's transcript grows to thousands of characters and comes several times
      // a second: it is compared with what was put in last (reading it back would copy it) and
      // goes into the one text node there is, not a new node each time.
      const only = c.text.firstChild;
      if (only instanceof Text && only.nextSibling === null) only.data = shownText;
      else c.text.textContent = shownText;
    }
    // The newest words of a long live transcript stay in view.
    if (hasText && c.shownText !== shownText) c.text.scrollTop = c.text.scrollHeight;
    c.shownText = hasText ? shownText : null;
  };

  const draw = (shapeChanged: boolean) => {
    if (!state) {
      drop_capsule();
    } else {
      const s = state;
      const content = capsule_content(s, transcript);
      const key = s.phase === "recording" ? "recording" : "other";
      if (capsule?.key !== key) {
        drop_capsule();
        capsule = new_capsule(key);
        stage.append(capsule.root);
      }
      const c = capsule;
      const cls = `hud-capsule phase-${s.phase}`;
      if (c.root.className !== cls) c.root.className = cls;
      place(c.root, c.scene, s.scene !== "", c.indicator);
      set_text(c.scene, s.scene);
      draw_indicator(c, s.phase);
      set_text(c.mode, content.modeLabel);
      place(c.title, c.detail, !content.notice);
      set_text(c.detail, s.detail);
      place(c.title.parentElement!, c.notice, content.notice, c.text);
      set_text(c.notice, s.detail);
      draw_text(c, s, content.shownText, content.hasText);
    }
    if (shapeChanged) shape.follow(capsule?.root ?? null);
  };

  const subscriptions: Promise<Unlisten>[] = [
    listen<unknown>("hud-state", (event) => {
      const next = read_hud_state(event.payload);
      if (!next) return;
      const wasLive = lastPhase !== null && LIVE_PHASES.includes(lastPhase);
      if (LIVE_PHASES.includes(next.phase) && !wasLive) transcript = "";
      lastPhase = next.phase;
      state = next;
      draw(true);
    }),
    listen<unknown>("hud-transcript", (event) => {
      if (typeof event.payload !== "string") return;
      transcript = event.payload;
      draw(false);
    }),
    listen<null>("hud-hidden", () => {
      lastPhase = null;
      transcript = "";
      const wasShown = state !== null;
      state = null;
      draw(wasShown);
    }),
    listen<null>("page-memory-released", () => {
      if (!state) warm_capsule(mount);
    }),
    listen<unknown>("audio-level", (event) => {
      const level = event.payload;
      const bars = capsule?.bars;
      if (bars && typeof level === "number" && Number.isFinite(level)) bars.target = Math.min(1, Math.max(0, level));
    }),
  ];
  draw(true);
  const stop_watching = watch_appearance((next) => {
    appearance = next;
    draw(false);
  });

  return () => {
    stop_watching();
    subscriptions.forEach(release);
    shape.stop();
    drop_capsule();
    stage.remove();
  };
}
