import { useEffect, useRef, useState } from "react";
import { api } from "../api";
import { options_of, SPEECH_PROTOCOLS, speech_protocol, type SpeechProtocol } from "../choices";
import { error_text } from "../errors";
import { use_event } from "../events";
import type { Update } from "../shell/settings_store";
import type { Settings } from "../types";
import { RadioButtons } from "../widgets";
import { effective_protocol, preset_of, set_channel_protocol } from "./channels";
import { copy_text } from "./clipboard";
import { wait_limit_ms } from "./history_logic";
import { INITIAL_PANEL, type PanelEvent, panel_step, record_output, talk_label } from "./record_panel_state";

const MODE_TEXTS: Record<SpeechProtocol, { label: string; title: string }> = {
  stream: { label: "实时流式", title: "边说边出字" },
  http: { label: "同步转写", title: "松开后整段识别" },
};
const MODES = options_of(SPEECH_PROTOCOLS, MODE_TEXTS);

export function RecordPanel({ settings, update }: { settings: Settings; update: Update }) {
  const current = useRef(INITIAL_PANEL);
  const alive = useRef(true);
  const [state, setState] = useState(INITIAL_PANEL);
  const [copied, setCopied] = useState(false);
  const stt = settings.stt;
  const provider = stt.provider;
  const protocol = effective_protocol(stt, provider);
  const streaming = speech_protocol(protocol) === "stream";

  function dispatch(event: PanelEvent) {
    const step = panel_step(current.current, event);
    current.current = step.state;
    setState(step.state);
    if (step.send !== undefined) {
      api.recordButton(step.send).catch((reason) => {
        if (alive.current) dispatch({ kind: "refused", message: error_text(reason) });
      });
    }
  }

  use_event<string>("hud-transcript", (e) => dispatch({ kind: "transcript", text: String(e.payload ?? "") }));
  use_event<string>("button-result", (e) => dispatch({ kind: "result", text: String(e.payload ?? "") }));
  use_event<string | null>("button-finished", (e) =>
    dispatch({ kind: "finished", message: e.payload === null || e.payload === undefined ? null : String(e.payload) }),
  );

  const waitMs = wait_limit_ms(stt.timeoutSecs, settings.llm.timeoutSecs);
  useEffect(() => {
    if (state.phase !== "waiting") return;
    const timer = setTimeout(() => dispatch({ kind: "wait-expired" }), waitMs);
    return () => clearTimeout(timer);
  }, [state.phase, waitMs]);

  // A recording must not outlive the page that holds its button.
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
      if (current.current.phase === "recording") api.recordButton(false).catch(() => {});
    };
  }, []);

  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), 1200);
    return () => clearTimeout(timer);
  }, [copied]);

  const output = record_output(state, streaming);
  return (
    <div className="record-panel">
      {preset_of(provider).supportsStream ? (
        <RadioButtons
          label="识别方式"
          value={protocol}
          options={MODES}
          disabled={state.phase !== "idle"}
          onChange={(mode) => update((s) => set_channel_protocol(s.stt, provider, mode))}
        />
      ) : null}
      <button
        type="button"
        className={`talk-button ${state.phase}`}
        onContextMenu={(e) => e.preventDefault()}
        onPointerDown={(e) => {
          if (e.button !== 0 || current.current.phase !== "idle") return;
          try {
            e.currentTarget.setPointerCapture(e.pointerId);
          } catch {
            // a pointer that is already gone cannot be captured; its release still comes
          }
          dispatch({ kind: "press" });
        }}
        onPointerUp={() => dispatch({ kind: "release" })}
        onPointerCancel={() => dispatch({ kind: "release" })}
      >
        {talk_label(state.phase)}
      </button>
      <div className={output.empty ? "record-output empty" : "record-output"}>{output.text}</div>
      {state.result !== "" ? (
        <button
          type="button"
          className="btn btn-small"
          onClick={() => {
            void copy_text(state.result).then((ok) => ok && setCopied(true));
          }}
        >
          {copied ? "已复制" : "复制结果"}
        </button>
      ) : null}
    </div>
  );
}
