import type { Option } from "./Segmented";

export interface RadioButtonOption<T = string> extends Option<T> {
  /** The tooltip of the option's button. */
  title?: string;
}

/**
 * A radio group drawn like `Segmented` but made of ordinary buttons: every button is its own
 * tab stop and the arrow keys are left alone, for the small switches that sit among other
 * buttons rather than in a form.
 */
export function RadioButtons<T>(props: {
  /** The group's accessible name. */
  label: string;
  value: T;
  onChange: (value: T) => void;
  options: readonly RadioButtonOption<T>[];
  /** Classes added to `segmented`, for a group laid out differently. */
  className?: string;
  disabled?: boolean;
}) {
  return (
    <div
      className={props.className ? `segmented ${props.className}` : "segmented"}
      role="radiogroup"
      aria-label={props.label}
    >
      {props.options.map((option) => {
        const checked = option.value === props.value;
        return (
          <button
            key={String(option.value)}
            type="button"
            role="radio"
            aria-checked={checked}
            className={checked ? "active" : undefined}
            title={option.title}
            disabled={props.disabled}
            onClick={() => props.onChange(option.value)}
          >
            {option.label}
          </button>
        );
      })}
    </div>
  );
}
