import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { api } from "../api";
import { use_appearance } from "../appearance";
import { DiffText } from "../diff/DiffText";
import { error_text } from "../errors";
import { use_event } from "../events";
import { read_hud_state, type HudState } from "./hud_state";
import { use_window_shape } from "./window_shape";
import "./review.css";

/** How long the finished animation stays before the text becomes editable. */
export const EDITABLE_AFTER_MS = 250;

/** One opened review; a new object per "review-open", so answers can tell whose they are. */
interface Review {
  state: HudState;
  scene: string;
  /** The program's number for the review, when it sent one. */
  id: number | undefined;
}

const EMPTY_STATE: HudState = { phase: "", mode: "", text: "", detail: "", raw: "", scene: "" };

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
  if (review.state.mode === "command") return "改写结果";
  return review.scene !== "" ? `${review.scene}场景润色完成` : "润色完成";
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

export function ReviewView() {
  const appearance = use_appearance();
  const [review, setReview] = useState<Review | null>(null);
  const [text, setText] = useState("");
  const [editable, setEditable] = useState(false);
  const [applying, setApplying] = useState(false);
  const [error, setError] = useState("");
  const field = useRef<HTMLTextAreaElement>(null);
  const panel = useRef<HTMLDivElement>(null);
  const showDiff = useRef(true);
  showDiff.current = appearance?.showDiff !== false;

  // The key listener and the answers read the state of the moment through this.
  const current = useRef({ review, text, editable, applying });
  current.current = { review, text, editable, applying };

  use_event<unknown>("review-open", (event) => {
    const next = read_review(event.payload);
    if (!next) return;
    setReview(next);
    setText(next.state.text);
    setError("");
    setApplying(false);
    setEditable(next.state.raw === "" || !showDiff.current);
  });

  const apply = useCallback(() => {
    const { review: target, text: sending, applying: busy } = current.current;
    if (!target || busy || sending.trim() === "") return;
    setApplying(true);
    api.reviewApply(sending, target.id).then(
      () => {
        // A late answer about an earlier review leaves a newer one alone.
        if (current.current.review === target) setReview(null);
      },
      (reason: unknown) => {
        if (current.current.review !== target) return;
        setError(error_text(reason));
        setApplying(false);
      },
    );
  }, []);

  const cancel = useCallback(() => {
    const target = current.current.review;
    if (!target) return;
    api.reviewCancel(target.id).catch(() => {});
    setReview(null);
  }, []);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const now = current.current;
      if (!now.review) return;
      const composing = e.isComposing || e.keyCode === 229;
      if (!now.editable && Array.from(e.key).length === 1 && !e.ctrlKey && !e.altKey && !e.metaKey && !composing) {
        e.preventDefault();
        const typed = now.text + e.key;
        current.current = { ...now, text: typed, editable: true };
        setText(typed);
        setEditable(true);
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
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [apply, cancel]);

  // The field takes the focus with the caret at the end whenever it becomes editable and
  // whenever a review arrives while it is.
  useLayoutEffect(() => {
    const el = field.current;
    if (!editable || !el) return;
    el.focus();
    const end = el.value.length;
    el.setSelectionRange(end, end);
  }, [editable, review]);

  // The animation's end makes the text editable a moment later, unless another review came.
  const onDiffDone = useCallback(() => {
    const target = current.current.review;
    setTimeout(() => {
      if (current.current.review === target) setEditable(true);
    }, EDITABLE_AFTER_MS);
  }, []);

  use_window_shape(panel, undefined, review);

  if (!review) return <div className="review-stage" />;

  const note = error !== "" ? error : review.state.detail;
  return (
    <div className="review-stage">
      <div className="review-panel" key={review.state.text} ref={panel}>
        <div className="review-head">
          <span className="review-dot" />
          <span className="review-title">{review_title(review)}</span>
          <span className="review-hint">
            {editable ? "可以直接修改 · Enter 应用 · Shift+Enter 换行 · Esc 取消" : "整理中…"}
          </span>
        </div>
        {editable ? (
          <textarea
            ref={field}
            className="review-text"
            spellCheck={false}
            value={text}
            onChange={(e) => setText(e.target.value)}
          />
        ) : (
          <div className="review-text review-animating" onClick={() => setEditable(true)}>
            <DiffText
              raw={review.state.raw}
              final={review.state.text}
              effect={appearance?.markEffect || "fade"}
              playKey={review}
              onDone={onDiffDone}
            />
          </div>
        )}
        {note !== "" ? <div className="review-note">{note}</div> : null}
        <div className="review-actions">
          <button type="button" className="review-btn ghost" disabled={applying} onClick={cancel}>
            取消
          </button>
          <button type="button" className="review-btn ghost" disabled={applying} onClick={() => copy_text(text)}>
            复制
          </button>
          <button
            type="button"
            className="review-btn primary"
            disabled={applying || text.trim() === ""}
            onClick={apply}
          >
            {applying ? "应用中…" : "应用"}
          </button>
        </div>
      </div>
    </div>
  );
}
