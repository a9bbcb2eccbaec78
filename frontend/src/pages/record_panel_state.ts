/**
 * The on-screen record button as a state machine: events in, the next state and the
 * command to send out. Kept free of React so every path can be tested by a table.
 */

export type Phase = "idle" | "recording" | "waiting";

export interface PanelState {
  phase: Phase;
  live: string;
  result: string;
  nothingRecognised: boolean;
  message: string;
  /**
   * Attempts the page gave up waiting for whose "button-finished" has not come yet. The core
   * ends every attempt with exactly one finish, in the order the attempts ran; a press made
   * while an earlier attempt is still being processed is refused with BUSY_MESSAGE at once.
   * So, while a finish is owed, a finish other than that refusal belongs to the older attempt
   * and must not end the one in progress.
   */
  owed: number;
}

export const BUSY_MESSAGE = "上一段还没处理完，稍后再试";
export const WAIT_LIMIT_MESSAGE = "等了太久没有结果，可以再试一次";

export const INITIAL_PANEL: PanelState = {
  phase: "idle",
  live: "",
  result: "",
  nothingRecognised: false,
  message: "",
  owed: 0,
};

export type PanelEvent =
  | { kind: "press" }
  | { kind: "release" }
  | { kind: "transcript"; text: string }
  | { kind: "result"; text: string }
  | { kind: "finished"; message: string | null }
  /** record_button was refused: the message never reached dictation, so no finish will come. */
  | { kind: "refused"; message: string }
  | { kind: "wait-expired" };

export interface Step {
  state: PanelState;
  /** The `pressed` value to send with record_button, when the event sends one. */
  send?: boolean;
}

export function panel_step(state: PanelState, event: PanelEvent): Step {
  switch (event.kind) {
    case "press":
      if (state.phase !== "idle") return { state };
      return {
        state: { ...state, phase: "recording", live: "", result: "", nothingRecognised: false, message: "" },
        send: true,
      };
    case "release":
      if (state.phase !== "recording") return { state };
      return { state: { ...state, phase: "waiting" }, send: false };
    case "transcript":
      return { state: { ...state, live: event.text } };
    case "result":
      return { state: { ...state, result: event.text } };
    case "finished": {
      let owed = state.owed;
      if (owed > 0 && event.message !== BUSY_MESSAGE) {
        owed -= 1;
        if (state.phase !== "idle") return { state: { ...state, owed } };
      }
      return {
        state: {
          ...state,
          owed,
          phase: "idle",
          message: event.message ?? "",
          nothingRecognised: event.message === null && state.result === "",
        },
      };
    }
    case "refused":
      // Only an attempt in progress ends; the debt of finishes owed stays as it was, since a
      // refused attempt never owes one.
      if (state.phase === "idle") return { state };
      return { state: { ...state, phase: "idle", message: event.message, nothingRecognised: false } };
    case "wait-expired":
      if (state.phase !== "waiting") return { state };
      return { state: { ...state, phase: "idle", message: WAIT_LIMIT_MESSAGE, owed: state.owed + 1 } };
  }
}

export function talk_label(phase: Phase): string {
  if (phase === "recording") return "松开结束";
  if (phase === "waiting") return "识别中…";
  return "按住说话";
}

/** What the output box shows, and whether it is the placeholder. */
export function record_output(state: PanelState, streaming: boolean): { text: string; empty: boolean } {
  if (state.result !== "") return { text: state.result, empty: false };
  if (state.phase !== "idle" && state.live !== "") return { text: state.live, empty: false };
  if (state.phase === "idle") {
    if (state.message !== "") return { text: state.message, empty: false };
    if (state.nothingRecognised) {
      return { text: "没有识别出文字：录音太短，或者没听到说话（详细原因见浮窗或日志）", empty: false };
    }
  }
  if (state.phase === "recording") {
    return { text: streaming ? "正在听…" : "正在录音，松开后识别", empty: true };
  }
  if (state.phase === "waiting") return { text: "识别中…", empty: true };
  return {
    text: streaming ? "按住按钮说话，字幕会实时出现在这里" : "按住按钮说话，松开后显示识别结果",
    empty: true,
  };
}
