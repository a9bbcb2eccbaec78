import { key_label, split_combo } from "../hotkeys/vocabulary";

/** A hotkey text as one key cap per key, or "未设置" when it names none. */
export function Keycaps({ combo }: { combo: string }) {
  const keys = split_combo(combo ?? "");
  if (keys.length === 0) return <span className="muted">未设置</span>;
  return (
    <span className="keycaps">
      {keys.map((key, i) => (
        <kbd key={i}>{key_label(key)}</kbd>
      ))}
    </span>
  );
}
