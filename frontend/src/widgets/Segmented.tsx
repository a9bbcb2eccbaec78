import { useRef, type KeyboardEvent } from "react";

export interface Option<T = string> {
  value: T;
  label: string;
}

export function Segmented<T>(props: { value: T; onChange: (value: T) => void; options: readonly Option<T>[] }) {
  const { options } = props;
  const buttons = useRef<(HTMLButtonElement | null)[]>([]);
  const selected = options.findIndex((o) => o.value === props.value);
  const tabStop = selected < 0 ? 0 : selected;

  function onKeyDown(e: KeyboardEvent) {
    const forward = e.key === "ArrowRight" || e.key === "ArrowDown";
    const back = e.key === "ArrowLeft" || e.key === "ArrowUp";
    if ((!forward && !back) || options.length === 0) return;
    e.preventDefault();
    const from = selected < 0 ? 0 : selected;
    const next = (from + (forward ? 1 : -1) + options.length) % options.length;
    props.onChange(options[next].value);
    buttons.current[next]?.focus();
  }

  return (
    <div className="segmented" role="radiogroup" onKeyDown={onKeyDown}>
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
          tabIndex={i === tabStop ? 0 : -1}
          onClick={() => props.onChange(option.value)}
        >
          {option.label}
        </button>
      ))}
    </div>
  );
}
