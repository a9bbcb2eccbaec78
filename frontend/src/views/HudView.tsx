import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { use_appearance } from "../appearance";
import { DiffText } from "../diff/DiffText";
import { use_event } from "../events";
import {
  BAR_REST_SCALE,
  LEVEL_BAR_WEIGHTS,
  LIVE_PHASES,
  bar_scale,
  capsule_content,
  read_hud_state,
  smooth_level,
  type HudState,
} from "./hud_state";
import { use_window_shape } from "./window_shape";
import "./hud.css";

/** Nine bars that follow the microphone level once per frame, without re-rendering. */
export function LevelBars() {
  const bars = useRef<(HTMLSpanElement | null)[]>([]);
  const target = useRef(0);

  use_event<unknown>("audio-level", (event) => {
    const level = event.payload;
    if (typeof level === "number" && Number.isFinite(level)) target.current = Math.min(1, Math.max(0, level));
  });

  useEffect(() => {
    let smoothed = 0;
    let frame = 0;
    const step = (t: number) => {
      smoothed = smooth_level(smoothed, target.current);
      bars.current.forEach((bar, k) => {
        if (bar) bar.style.transform = `scaleY(${bar_scale(smoothed, k, t)})`;
      });
      frame = requestAnimationFrame(step);
    };
    frame = requestAnimationFrame(step);
    return () => cancelAnimationFrame(frame);
  }, []);

  return (
    <span className="hud-bars">
      {LEVEL_BAR_WEIGHTS.map((_, k) => (
        <span
          key={k}
          className="hud-bar"
          style={{ transform: `scaleY(${BAR_REST_SCALE})` }}
          ref={(el) => {
            bars.current[k] = el;
          }}
        />
      ))}
    </span>
  );
}

export function HudIndicator({ phase }: { phase: string }) {
  switch (phase) {
    case "recording":
    case "locked":
      return <LevelBars />;
    case "working":
      return <span className="hud-spinner" />;
    case "done":
      return <span className="hud-glyph">✓</span>;
    case "warn":
      return <span className="hud-glyph">!</span>;
    default:
      return <span className="hud-glyph">×</span>;
  }
}

export function HudView() {
  const appearance = use_appearance();
  const [state, setState] = useState<HudState | null>(null);
  const [transcript, setTranscript] = useState("");
  const lastPhase = useRef("");
  const textBlock = useRef<HTMLDivElement>(null);
  const capsule = useRef<HTMLDivElement>(null);

  use_event<unknown>("hud-state", (event) => {
    const next = read_hud_state(event.payload);
    if (!next) return;
    if (LIVE_PHASES.includes(next.phase) && !LIVE_PHASES.includes(lastPhase.current)) setTranscript("");
    lastPhase.current = next.phase;
    setState(next);
  });
  use_event<unknown>("hud-transcript", (event) => {
    if (typeof event.payload === "string") setTranscript(event.payload);
  });
  use_event<null>("hud-hidden", () => {
    lastPhase.current = "";
    setState(null);
    setTranscript("");
  });

  const content = state ? capsule_content(state, transcript) : null;
  const shownText = content?.shownText ?? "";

  // The newest words of a long live transcript stay in view.
  useLayoutEffect(() => {
    const el = textBlock.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, [shownText]);

  use_window_shape(capsule, ".hud-scene", state);

  if (!state || !content) return <div className="hud-stage" />;

  const showDiff = state.raw !== "" && appearance?.showDiff !== false;
  return (
    <div className="hud-stage">
      <div
        key={state.phase === "recording" ? "recording" : "other"}
        ref={capsule}
        className={`hud-capsule phase-${state.phase}`}
      >
        {state.scene !== "" ? <span className="hud-scene">{state.scene}</span> : null}
        <div className="hud-indicator">
          <HudIndicator phase={state.phase} />
        </div>
        <div className="hud-body">
          <div className="hud-title">
            <span className="hud-mode">{content.modeLabel}</span>
            {content.notice ? null : <span className="hud-detail">{state.detail}</span>}
          </div>
          {content.notice ? <div className="hud-notice">{state.detail}</div> : null}
          {content.hasText ? (
            <div className="hud-text" ref={textBlock}>
              {showDiff ? (
                <DiffText raw={state.raw} final={state.text} effect={appearance?.markEffect || "fade"} playKey={state} />
              ) : (
                shownText
              )}
            </div>
          ) : null}
        </div>
      </div>
    </div>
  );
}
