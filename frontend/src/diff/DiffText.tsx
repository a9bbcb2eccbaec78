import { useLayoutEffect, useMemo, useRef, useState } from "react";
import { diff_chars } from "./diff_chars";
import "./diff.css";

export const MARKED_STAGE_MS = 700;
export const REMOVING_STAGE_MS = 650;

export type DiffStage = "marked" | "removing" | "final";

export const MARK_EFFECTS = [
  { value: "fade", label: "淡出" },
  { value: "strike", label: "划掉" },
  { value: "shrink", label: "收缩" },
  { value: "blur", label: "模糊消散" },
] as const;

export const MARK_COLORS = ["#ff8a3d", "#ff5470", "#f5c518", "#3ddc97", "#4cc9f0", "#b388ff"] as const;

/**
 * Plays how the final text came out of the raw one: the dropped characters are marked, vanish
 * with the chosen effect, and the final text takes the place of the whole.
 */
export function DiffText(props: {
  raw: string;
  final: string;
  effect: string;
  playKey: unknown;
  onDone?: () => void;
}) {
  const raw = typeof props.raw === "string" ? props.raw : "";
  const final = typeof props.final === "string" ? props.final : "";
  const runs = useMemo(() => diff_chars(raw, final), [raw, final]);
  const hasRemovals = runs.some((r) => r.removed);
  const [stage, setStage] = useState<DiffStage>(hasRemovals ? "marked" : "final");
  const [play, setPlay] = useState(0);
  const onDone = useRef(props.onDone);
  onDone.current = props.onDone;
  const rawElement = useRef<HTMLSpanElement>(null);

  // Before paint, so a new play never flashes the previous stage with the new texts.
  useLayoutEffect(() => {
    if (!hasRemovals) {
      setStage("final");
      onDone.current?.();
      return;
    }
    setStage("marked");
    setPlay((p) => p + 1);
    const toRemoving = setTimeout(() => setStage("removing"), MARKED_STAGE_MS);
    const toFinal = setTimeout(() => {
      setStage("final");
      onDone.current?.();
    }, MARKED_STAGE_MS + REMOVING_STAGE_MS);
    return () => {
      clearTimeout(toRemoving);
      clearTimeout(toFinal);
    };
  }, [runs, props.playKey, hasRemovals]);

  // Each removed run collapses from its own full width.
  useLayoutEffect(() => {
    if (stage !== "marked" || !rawElement.current) return;
    for (const el of rawElement.current.querySelectorAll<HTMLElement>(".diff-removed")) {
      el.style.setProperty("--w", `${el.scrollWidth}px`);
    }
  }, [stage, play]);

  if (stage === "final") return <span className="diff-final">{final}</span>;
  return (
    <span key={play} ref={rawElement} className={`diff-raw stage-${stage}`} data-effect={props.effect}>
      {runs.map((run, i) => (
        <span key={i} className={run.removed ? "diff-removed" : undefined}>
          {run.text}
        </span>
      ))}
    </span>
  );
}
