import { type ChangeEvent, type KeyboardEvent, type SyntheticEvent, useEffect, useRef, useState } from "react";
import { api } from "../api";
import { platform } from "../bridge";
import type { RunningApp } from "../types";
import { Icon } from "../widgets";
import {
  add_app,
  app_label,
  move_active,
  type Placement,
  picker_candidates,
  picker_placement,
  remove_app,
  split_apps,
  text_before_separator,
} from "./app_names";

/** True while an input method is composing: its keys and text belong to the IME, not to us. */
function composing(e: SyntheticEvent): boolean {
  const native = e.nativeEvent as Event & { isComposing?: boolean; keyCode?: number };
  return native.isComposing === true || native.keyCode === 229;
}

export function AppPicker(props: { value: string; onChange: (value: string) => void; recent: readonly string[] }) {
  const windows = platform() === "windows";
  const [typed, setTyped] = useState("");
  const [open, setOpen] = useState(false);
  const [placement, setPlacement] = useState<Placement>({ upward: false, maxHeight: 280 });
  const [running, setRunning] = useState<RunningApp[]>([]);
  const [active, setActive] = useState(-1);
  const wrap = useRef<HTMLDivElement>(null);
  const input = useRef<HTMLInputElement>(null);
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const chips = split_apps(props.value);
  const candidates = open ? picker_candidates(chips, running, props.recent, typed) : [];
  const filter = typed.trim();

  function add(text: string) {
    const next = add_app(chips, text, windows);
    if (next !== null) props.onChange(next);
    setTyped("");
    setActive(-1);
  }

  function openList() {
    const box = wrap.current?.getBoundingClientRect();
    if (box) setPlacement(picker_placement(box.top, box.bottom, window.innerHeight));
    setOpen(true);
    setActive(-1);
    api.listRunningApps().then(
      (list) => {
        if (alive.current && Array.isArray(list)) setRunning(list);
      },
      () => {},
    );
  }

  useEffect(() => {
    if (!open) return;
    const onPress = (e: MouseEvent) => {
      if (wrap.current && !wrap.current.contains(e.target as Node)) setOpen(false);
    };
    // Capture phase: the press is judged before the page reacts to it, while the element pressed
    // is still in the document (adding an entry removes that entry from the list).
    document.addEventListener("mousedown", onPress, true);
    return () => document.removeEventListener("mousedown", onPress, true);
  }, [open]);

  function onKeyDown(e: KeyboardEvent<HTMLInputElement>) {
    if (composing(e)) return;
    switch (e.key) {
      case "ArrowDown":
      case "ArrowUp":
        e.preventDefault();
        if (!open) openList();
        else if (candidates.length > 0) {
          setActive(move_active(active < candidates.length ? active : -1, candidates.length, e.key === "ArrowDown" ? 1 : -1));
        }
        break;
      case "Enter":
        e.preventDefault();
        if (open && active >= 0 && active < candidates.length) add(candidates[active].exe);
        else if (typed.trim() !== "") add(typed);
        break;
      case "Escape":
        setOpen(false);
        break;
      case "Backspace":
        if (typed === "" && chips.length > 0) props.onChange(chips.slice(0, -1).join(", "));
        break;
    }
  }

  function onType(e: ChangeEvent<HTMLInputElement>) {
    const text = e.target.value;
    const before = composing(e) ? null : text_before_separator(text);
    if (before !== null) {
      add(before);
      return;
    }
    setTyped(text);
    setActive(-1);
    if (!open) setOpen(true);
  }

  let lastGroup = "";
  return (
    <div className="app-chips-wrap" ref={wrap}>
      <div
        className="app-chips"
        onMouseDown={(e) => {
          if (e.target === e.currentTarget) {
            e.preventDefault();
            input.current?.focus();
          }
        }}
      >
        {chips.map((name, i) => {
          const label = app_label(name);
          return (
            <span key={`${name}-${i}`} className="app-chip" title={name}>
              {label}
              {label !== name.replace(/\.exe$/i, "") ? <small>{name}</small> : null}
              <button type="button" aria-label={`移除 ${name}`} onClick={() => props.onChange(remove_app(chips, name))}>
                <Icon name="x" size={12} />
              </button>
            </span>
          );
        })}
        <input
          ref={input}
          className="app-chip-input"
          spellCheck={false}
          value={typed}
          placeholder={chips.length > 0 ? "继续添加…" : "点这里选择程序，或输入进程名"}
          onFocus={openList}
          onBlur={() => setOpen(false)}
          onChange={onType}
          onKeyDown={onKeyDown}
        />
      </div>
      {open ? (
        <div
          className={placement.upward ? "app-picker up" : "app-picker"}
          role="listbox"
          style={{ maxHeight: placement.maxHeight }}
          onMouseDown={(e) => e.preventDefault()}
        >
          {candidates.length === 0 ? (
            <div className="app-picker-empty">
              {filter !== "" ? "没有匹配的程序，回车直接添加" : "没有找到其他正开着的程序，可以直接输入进程名"}
            </div>
          ) : (
            candidates.map((c, i) => {
              const heading = c.group !== lastGroup ? c.group : null;
              lastGroup = c.group;
              return (
                <div key={`${c.group}-${c.exe}`} className="app-picker-entry">
                  {heading ? <div className="app-picker-group">{heading}</div> : null}
                  <button
                    type="button"
                    role="option"
                    aria-selected={i === active}
                    tabIndex={-1}
                    className={i === active ? "app-picker-item active" : "app-picker-item"}
                    onMouseMove={() => setActive(i)}
                    onMouseDown={(e) => {
                      e.preventDefault();
                      if (e.button === 0) add(c.exe);
                    }}
                  >
                    <span className="app-picker-name">{app_label(c.exe)}</span>
                    <span className="app-picker-exe">{c.exe}</span>
                    {c.title !== "" ? <span className="app-picker-title">{c.title}</span> : null}
                  </button>
                </div>
              );
            })
          )}
        </div>
      ) : null}
    </div>
  );
}
