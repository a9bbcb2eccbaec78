import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import type { Option } from "./Segmented";

const MENU_MAX_HEIGHT = 260;
const OPTION_HEIGHT = 36;

/** Whether a menu of `count` options opens upward from a control at `rect`. */
export function opens_upward(rect: { top: number; bottom: number }, viewportHeight: number, count: number): boolean {
  const below = viewportHeight - rect.bottom;
  const needed = Math.min(MENU_MAX_HEIGHT, OPTION_HEIGHT * count + 12);
  return below < needed && rect.top > viewportHeight / 2;
}

export function Dropdown<T>(props: { value: T; onChange: (value: T) => void; options: readonly Option<T>[] }) {
  const { options, value } = props;
  const [open, setOpen] = useState(false);
  const [up, setUp] = useState(false);
  const [active, setActive] = useState(0);
  const container = useRef<HTMLDivElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  const selected = options.findIndex((o) => o.value === value);

  function openMenu() {
    const rect = container.current?.getBoundingClientRect();
    setUp(rect ? opens_upward(rect, window.innerHeight, options.length) : false);
    setActive(selected < 0 ? 0 : selected);
    setOpen(true);
  }

  function choose(index: number) {
    const option = options[index];
    if (option && option.value !== value) props.onChange(option.value);
    setOpen(false);
  }

  // Keep the highlighted option inside the menu's scroll box.
  useLayoutEffect(() => {
    if (!open || !menu.current) return;
    const item = menu.current.children[active] as HTMLElement | undefined;
    if (!item) return;
    const box = menu.current;
    if (item.offsetTop < box.scrollTop) box.scrollTop = item.offsetTop;
    else if (item.offsetTop + item.offsetHeight > box.scrollTop + box.clientHeight)
      box.scrollTop = item.offsetTop + item.offsetHeight - box.clientHeight;
  }, [open, active]);

  useEffect(() => {
    if (!open) return;
    const inside = (target: EventTarget | null) =>
      target instanceof Node && container.current !== null && container.current.contains(target);
    const onPress = (e: MouseEvent) => {
      if (!inside(e.target)) setOpen(false);
    };
    const onScroll = (e: Event) => {
      if (!inside(e.target)) setOpen(false);
    };
    const onBlur = () => setOpen(false);
    document.addEventListener("mousedown", onPress, true);
    document.addEventListener("scroll", onScroll, true);
    window.addEventListener("blur", onBlur);
    return () => {
      document.removeEventListener("mousedown", onPress, true);
      document.removeEventListener("scroll", onScroll, true);
      window.removeEventListener("blur", onBlur);
    };
  }, [open]);

  function onKeyDown(e: KeyboardEvent) {
    const count = options.length;
    switch (e.key) {
      case "ArrowDown":
      case "ArrowUp":
        e.preventDefault();
        if (!open) openMenu();
        else if (count > 0) setActive((i) => (i + (e.key === "ArrowDown" ? 1 : -1) + count) % count);
        return;
      case "Home":
      case "End":
        if (!open) return;
        e.preventDefault();
        setActive(e.key === "Home" ? 0 : Math.max(0, count - 1));
        return;
      case "Enter":
      case " ":
        e.preventDefault();
        if (open) choose(active);
        else openMenu();
        return;
      case "Escape":
        if (!open) return;
        e.preventDefault();
        setOpen(false);
        return;
      case "Tab":
        setOpen(false);
        return;
    }
  }

  return (
    <div className="dropdown" ref={container}>
      <button
        type="button"
        className={open ? "input dropdown-button open" : "input dropdown-button"}
        aria-haspopup="listbox"
        aria-expanded={open}
        onClick={() => (open ? setOpen(false) : openMenu())}
        onKeyDown={onKeyDown}
        onKeyUp={(e) => {
          // a Space released on a button would click it once more
          if (e.key === " ") e.preventDefault();
        }}
      >
        <span className="dropdown-value">{selected >= 0 ? options[selected].label : String(value ?? "")}</span>
        <svg className="dropdown-chevron" width={14} height={14} viewBox="0 0 24 24" fill="none"
          stroke="currentColor" strokeWidth={2} strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
          <path d="M6 9l6 6 6-6" />
        </svg>
      </button>
      {open ? (
        <div className={up ? "dropdown-menu up" : "dropdown-menu"} role="listbox" ref={menu}>
          {options.map((option, i) => {
            let cls = "dropdown-option";
            if (i === active) cls += " active";
            if (i === selected) cls += " selected";
            return (
              <div
                key={String(option.value)}
                role="option"
                aria-selected={i === selected}
                className={cls}
                onMouseEnter={() => setActive(i)}
                onMouseDown={(e) => {
                  e.preventDefault();
                  if (e.button === 0) choose(i);
                }}
              >
                <span className="dropdown-option-label">{option.label}</span>
                {i === selected ? (
                  <svg width={14} height={14} viewBox="0 0 24 24" fill="none" stroke="currentColor"
                    strokeWidth={2.2} strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
                    <path d="M5 12.5l4.5 4.5L19 7.5" />
                  </svg>
                ) : null}
              </div>
            );
          })}
        </div>
      ) : null}
    </div>
  );
}
