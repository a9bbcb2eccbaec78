import { useLayoutEffect, useRef } from "react";
import { DiffPlayer } from "./diff_player";
import "./diff.css";

export { MARKED_STAGE_MS, REMOVING_STAGE_MS, type DiffStage } from "./diff_player";

export const MARK_EFFECTS = [
  { value: "fade", label: "淡出" },
  { value: "strike", label: "划掉" },
  { value: "shrink", label: "收缩" },
  { value: "blur", label: "模糊消散" },
] as const;

export const MARK_COLORS = ["#ff8a3d", "#ff5470", "#f5c518", "#3ddc97", "#4cc9f0", "#b388ff"] as const;

/**
 * The correction animation as a component: plays again whenever the texts or `playKey`
 * change. Its span belongs to the player, so React never touches what is inside.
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
  const element = useRef<HTMLSpanElement>(null);
  const player = useRef<DiffPlayer | null>(null);
  const latest = useRef(props);
  latest.current = props;

  useLayoutEffect(() => {
    const created = new DiffPlayer(element.current!);
    player.current = created;
    return () => created.stop();
  }, []);

  // Before paint, so a new play never flashes the previous stage with the new texts.
  useLayoutEffect(() => {
    player.current?.play({ raw, final, effect: latest.current.effect, onDone: () => latest.current.onDone?.() });
  }, [raw, final, props.playKey]);

  useLayoutEffect(() => player.current?.set_effect(props.effect), [props.effect]);

  return <span ref={element} />;
}
