import { useEffect, useRef, useState, type HTMLInputTypeAttribute } from "react";
import { Icon } from "./Icon";
import { normalise_number, number_while_typing } from "./number_text";

export function TextInput(props: {
  value: string;
  onChange: (text: string) => void;
  placeholder?: string;
  mono?: boolean;
  type?: HTMLInputTypeAttribute;
  autoComplete?: string;
  inputMode?: "text" | "email" | "url" | "numeric" | "decimal" | "search" | "tel" | "none";
}) {
  return (
    <input
      className={props.mono ? "input mono" : "input"}
      type={props.type ?? "text"}
      value={props.value ?? ""}
      placeholder={props.placeholder}
      autoComplete={props.autoComplete}
      inputMode={props.inputMode}
      spellCheck={false}
      onChange={(e) => props.onChange(e.target.value)}
    />
  );
}

export function SecretInput(props: {
  value: string;
  onChange: (text: string) => void;
  placeholder?: string;
  autoComplete?: string;
}) {
  const [shown, setShown] = useState(false);
  const word = shown ? "隐藏" : "显示";
  return (
    <div className="secret-input">
      <input
        className="input mono"
        type={shown ? "text" : "password"}
        value={props.value ?? ""}
        placeholder={props.placeholder}
        autoComplete={props.autoComplete ?? "off"}
        spellCheck={false}
        onChange={(e) => props.onChange(e.target.value)}
      />
      <button
        type="button"
        className="secret-toggle"
        aria-label={word}
        title={word}
        aria-pressed={shown}
        onClick={() => setShown((s) => !s)}
      >
        <Icon name={shown ? "eye-off" : "eye"} />
      </button>
    </div>
  );
}

/**
 * Keeps the text being typed and reports a number only when it is plainly meant (in range and
 * on a step) or when the field is left, so half-typed numbers never reach the settings.
 */
export function NumberInput(props: {
  value: number;
  onChange: (value: number) => void;
  min?: number;
  max?: number;
  step?: number;
  suffix?: string;
}) {
  const { value, min, max, step } = props;
  const [text, setText] = useState(String(value));
  const focused = useRef(false);
  const bounds = { min, max, step };

  useEffect(() => {
    if (!focused.current) setText(String(value));
  }, [value]);

  return (
    <div className="input-group input-number">
      <input
        className="input"
        type="number"
        min={min}
        max={max}
        step={step ?? 1}
        value={text}
        onFocus={() => {
          focused.current = true;
        }}
        onChange={(e) => {
          const typed = e.target.value;
          setText(typed);
          const n = number_while_typing(typed, bounds);
          if (n !== undefined) props.onChange(n);
        }}
        onBlur={() => {
          focused.current = false;
          const n = normalise_number(text, value, bounds);
          setText(String(n));
          if (n !== value) props.onChange(n);
        }}
      />
      {props.suffix ? <span className="input-suffix">{props.suffix}</span> : null}
    </div>
  );
}

export function TextArea(props: {
  value: string;
  onChange: (text: string) => void;
  placeholder?: string;
  rows?: number;
  mono?: boolean;
}) {
  return (
    <textarea
      className={props.mono ? "input textarea mono" : "input textarea"}
      rows={props.rows ?? 4}
      value={props.value ?? ""}
      placeholder={props.placeholder}
      spellCheck={false}
      onChange={(e) => props.onChange(e.target.value)}
    />
  );
}

export function Toggle(props: { checked: boolean; onChange: (checked: boolean) => void; label?: string }) {
  const checked = props.checked === true;
  return (
    <div className="toggle-row">
      <button
        type="button"
        role="switch"
        aria-checked={checked}
        className={checked ? "toggle on" : "toggle"}
        onClick={() => props.onChange(!checked)}
      >
        <span className="toggle-knob" />
      </button>
      {props.label ? <span className="toggle-label">{props.label}</span> : null}
    </div>
  );
}
