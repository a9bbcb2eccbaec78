import { useCallback, useEffect, useRef, useState } from "react";
import { api } from "../api";
import { listen, platform, release, type Unlisten } from "../bridge";
import { Keycaps } from "../widgets";
import { CAPTURE_TIMEOUT_MS, key_step, new_capture } from "./capture";
import { key_from_code, typing_key_notice } from "./vocabulary";
import "./recorder.css";

interface CaptureEvent {
  key: string | null;
  down: boolean;
}

/** The leave function of the recorder that is capturing, shared by every recorder of the page. */
let capture_owner: (() => void) | null = null;

/**
 * A hotkey field: pressing the keys records them (the program captures the keyboard meanwhile,
 * and the window's own key events count too), or a hotkey text can be typed.
 */
export function HotkeyRecorder(props: { value: string; onChange: (text: string) => void }) {
  const value = typeof props.value === "string" ? props.value : "";
  const [capturing, setCapturing] = useState(false);
  const [live, setLive] = useState("");
  const [notice, setNotice] = useState("");
  const [typed, setTyped] = useState(value);
  const editing = useRef(false);
  const revert = useRef(false);
  const field = useRef<HTMLDivElement>(null);
  const onChange = useRef(props.onChange);
  onChange.current = props.onChange;
  const valueNow = useRef(value);
  valueNow.current = value;
  /** Turns the current capture mode off; null while not capturing. */
  const leaveCurrent = useRef<(() => void) | null>(null);

  useEffect(() => {
    if (!editing.current) setTyped(value);
  }, [value]);

  const enter = useCallback(() => {
    if (capture_owner) capture_owner();
    const capture = new_capture();
    const cleanups: (() => void)[] = [];
    let left = false;
    // On X11 the program captures by grabbing the keyboard, which takes the focus from this
    // window for as long as the grab lasts; that loss must not end the capture it belongs to.
    let grabbing = false;

    const leave = () => {
      if (left) return;
      left = true;
      for (const undo of cleanups) undo();
      if (capture_owner === leave) capture_owner = null;
      if (leaveCurrent.current === leave) leaveCurrent.current = null;
      if (!capture.finished) {
        capture.finished = true;
        api.stopHotkeyCapture().catch(() => {});
      }
      setCapturing(false);
      setLive("");
    };

    const finish = (text: string | null) => {
      if (capture.finished) return;
      capture.finished = true;
      api.stopHotkeyCapture().catch(() => {});
      leave();
      if (text === null) return;
      const refusal = typing_key_notice(text);
      if (refusal) {
        setNotice(refusal);
        return;
      }
      // The text box may have the focus (a press inside the field keeps the capture going),
      // but the keys went to the capture: what the box holds is no edit of the user's, and
      // committing it when the box loses the focus would put back the hotkey just replaced.
      setTyped(text);
      onChange.current(text);
    };

    const step = (name: string | null, down: boolean) => {
      const result = key_step(capture, name, down);
      switch (result.kind) {
        case "cancel":
          finish(null);
          break;
        case "notice":
          setNotice(result.text);
          break;
        case "live":
          setLive(result.text);
          break;
        case "finish":
          finish(result.text);
          break;
      }
    };

    capture_owner = leave;
    leaveCurrent.current = leave;
    setNotice("");
    setLive("");
    setCapturing(true);

    const onKey = (e: KeyboardEvent) => {
      e.preventDefault();
      e.stopPropagation();
      if (e.repeat) return;
      step(key_from_code(e.code), e.type === "keydown");
    };
    const onBlur = () => {
      if (!grabbing) finish(null);
    };
    const onVisibility = () => {
      if (document.hidden) finish(null);
    };
    const onPress = (e: MouseEvent) => {
      if (!(e.target instanceof Node) || !field.current?.contains(e.target)) finish(null);
    };
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("keyup", onKey, true);
    window.addEventListener("blur", onBlur);
    document.addEventListener("visibilitychange", onVisibility);
    document.addEventListener("mousedown", onPress, true);
    cleanups.push(() => {
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("keyup", onKey, true);
      window.removeEventListener("blur", onBlur);
      document.removeEventListener("visibilitychange", onVisibility);
      document.removeEventListener("mousedown", onPress, true);
    });

    const keys = listen<CaptureEvent>("hotkey-capture", (event) => {
      const p = event.payload as Partial<CaptureEvent> | null;
      if (typeof p !== "object" || p === null || typeof p.down !== "boolean") return;
      step(typeof p.key === "string" ? p.key : null, p.down);
    });
    const end = listen<null>("hotkey-capture-end", () => finish(null));
    cleanups.push(() => {
      release(keys);
      release(end);
    });
    // The program captures only once the page can hear it, and never for a capture that
    // already ended.
    Promise.all<Unlisten>([keys, end]).then(
      () => {
        if (capture.finished) return;
        grabbing = platform() === "linux";
        api.startHotkeyCapture().catch(() => {
          // No grab came of it: a focus lost meanwhile was a real one.
          grabbing = false;
          if (!document.hasFocus()) finish(null);
        });
      },
      () => {},
    );

    const timer = setTimeout(() => finish(null), CAPTURE_TIMEOUT_MS);
    cleanups.push(() => clearTimeout(timer));
  }, []);

  const toggle = () => {
    if (leaveCurrent.current) leaveCurrent.current();
    else enter();
  };

  useEffect(() => () => leaveCurrent.current?.(), []);

  const commitTyped = () => {
    editing.current = false;
    const stored = valueNow.current;
    if (revert.current) {
      revert.current = false;
      setTyped(stored);
      return;
    }
    const text = typed.trim();
    if (text === "" || text === stored) {
      setTyped(stored);
      return;
    }
    const refusal = typing_key_notice(text);
    if (refusal) {
      setNotice(refusal);
      setTyped(stored);
      return;
    }
    setNotice("");
    onChange.current(text);
  };

  return (
    <div className="hotkey-field" ref={field}>
      <div className="hotkey-input">
        <button
          type="button"
          className={capturing ? "hotkey-display recording" : "hotkey-display"}
          title="点击后按下新的快捷键"
          onClick={toggle}
        >
          {capturing ? (
            live !== "" ? (
              <Keycaps combo={live} />
            ) : (
              <span className="hotkey-wait">请按下快捷键… Esc 取消</span>
            )
          ) : (
            <Keycaps combo={value} />
          )}
        </button>
        <button type="button" className="btn" onClick={toggle}>
          {capturing ? "取消" : "修改"}
        </button>
        <input
          className="input mono hotkey-text"
          spellCheck={false}
          title="也可以直接输入，如 RAlt、Ctrl+Shift+Space、F13，回车生效"
          value={typed}
          onFocus={() => {
            editing.current = true;
          }}
          onChange={(e) => setTyped(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") {
              e.preventDefault();
              e.currentTarget.blur();
            } else if (e.key === "Escape") {
              revert.current = true;
              e.currentTarget.blur();
            }
          }}
          onBlur={commitTyped}
        />
      </div>
      {notice !== "" ? <div className="field-hint hotkey-notice">{notice}</div> : null}
    </div>
  );
}
