import { useRef, type KeyboardEvent } from "react";

export interface Option<T = string> {
  value: T;
  label: string;
  /** The tooltip of the option's button. */
  title?: string;
}

export function Segmented<T>(props: {
  value: T;
  onChange: (value: T) => void;
  options: readonly Option<T>[];
  /** The group's accessible name. */
  label?: string;
  /** Classes added to the group's own, for a group that is laid out differently. */
  className?: string;
  /** Every option unavailable: no click or key chooses one. */
  disabled?: boolean;
}) {
  const { options } = props;
  const buttons = useRef<(HTMLButtonElement | null)[]>([]);
  const selected = options.findIndex((o) => o.value === props.value);
  const tabStop = selected < 0 ? 0 : selected;

  function onKeyDown(e: KeyboardEvent) {
    const forward = e.key === "ArrowRight" || e.key === "ArrowDown";
    const back = e.key === "ArrowLeft" || e.key === "ArrowUp";
    if ((!forward && !back) || options.length === 0 || props.disabled) return;
    e.preventDefault();
    const from = selected < 0 ? 0 : selected;
    const next = (from + (forward ? 1 : -1) + options.length) % options.length;
    props.onChange(options[next].value);
    buttons.current[next]?.focus();
  }

  return (
    <div
      className={props.className ? `segmented ${props.className}` : "segmented"}
      role="radiogroup"
      aria-label={props.label}
      onKeyDown={onKeyDown}
    >
      {options.map((option, i) => (
        <button
          key={String(option.value)}
          ref={(el) => {
            buttons.current[i] = el;
          }}
          type="button"
          role="radio"
          aria-checked={i === selected}
          className={i === selected ? "active" : undefined}
          title={option.title}
          disabled={props.disabled}
          tabIndex={i === tabStop ? 0 : -1}
          onClick={() => props.onChange(option.value)}
        >
          {option.label}
        </button>
      ))}
    </div>
  );
}
