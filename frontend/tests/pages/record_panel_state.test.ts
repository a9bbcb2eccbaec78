import { describe, expect, it } from "vitest";
import {
  BUSY_MESSAGE,
  INITIAL_PANEL,
  type PanelEvent,
  type PanelState,
  panel_step,
  record_output,
  WAIT_LIMIT_MESSAGE,
} from "../../src/pages/record_panel_state";

function run(events: PanelEvent[], from: PanelState = INITIAL_PANEL) {
  const sent: boolean[] = [];
  let state = from;
  for (const event of events) {
    const step = panel_step(state, event);
    state = step.state;
    if (step.send !== undefined) sent.push(step.send);
  }
  return { state, sent };
}

const press: PanelEvent = { kind: "press" };
const release: PanelEvent = { kind: "release" };
const finished = (message: string | null): PanelEvent => ({ kind: "finished", message });
const result = (text: string): PanelEvent => ({ kind: "result", text });
const expire: PanelEvent = { kind: "wait-expired" };
const refused = (message: string): PanelEvent => ({ kind: "refused", message });
const GONE = "录音按钮没有反应：听写没有在运行，请重启 Vornask 后再试";

describe("record button", () => {
  it.each<[string, PanelEvent[], Partial<PanelState>, boolean[]]>([
    ["press and release", [press, release], { phase: "waiting" }, [true, false]],
    ["a result then the finish", [press, release, result("你好"), finished(null)], { phase: "idle", result: "你好", nothingRecognised: false }, [true, false]],
    ["finish without a result", [press, release, finished(null)], { phase: "idle", nothingRecognised: true, message: "" }, [true, false]],
    ["a start refused while held: the release sends nothing", [press, finished("打开麦克风失败：x"), release], { phase: "idle", message: "打开麦克风失败：x" }, [true]],
    ["the wait limit frees the button", [press, release, expire], { phase: "idle", message: WAIT_LIMIT_MESSAGE, owed: 1 }, [true, false]],
    ["a finish after the wait limit replaces the message", [press, release, expire, finished("已取消")], { phase: "idle", message: "已取消", owed: 0 }, [true, false]],
    ["a late finish never ends a new press", [press, release, expire, press, finished(null)], { phase: "recording", owed: 0 }, [true, false, true]],
    ["after the late finish the new attempt ends normally", [press, release, expire, press, finished(null), release, result("新的"), finished(null)], { phase: "idle", result: "新的" }, [true, false, true, false]],
    ["the refusal of a press while the old one still runs ends the new press", [press, release, expire, press, finished(BUSY_MESSAGE)], { phase: "idle", message: BUSY_MESSAGE, owed: 1 }, [true, false, true]],
    ["the old finish after that refusal only settles the debt", [press, release, expire, press, finished(BUSY_MESSAGE), release, finished(null)], { phase: "idle", owed: 0 }, [true, false, true]],
    ["a refused press ends the attempt with its message; the release sends nothing", [press, refused(GONE), release], { phase: "idle", message: GONE, nothingRecognised: false }, [true]],
    ["a refused release ends the wait at once", [press, release, refused(GONE)], { phase: "idle", message: GONE, owed: 0 }, [true, false]],
    ["a refusal owes no finish: the next attempt ends on its own finish", [press, refused(GONE), press, release, result("好"), finished(null)], { phase: "idle", result: "好", owed: 0 }, [true, true, false]],
    ["a refusal arriving when idle changes nothing", [press, release, finished(null), refused(GONE)], { phase: "idle", message: "", nothingRecognised: true }, [true, false]],
    ["presses while busy are ignored", [press, press, release, release, press], { phase: "waiting" }, [true, false]],
    ["a transcript in any phase", [{ kind: "transcript", text: "边说" }], { live: "边说" }, []],
  ])("%s", (_what, events, expected, sent) => {
    const out = run(events);
    expect(out.state).toMatchObject(expected);
    expect(out.sent).toEqual(sent);
  });

  it("a new press clears what the last attempt showed", () => {
    const { state } = run([press, release, result("旧"), finished("出错"), press]);
    expect(state).toMatchObject({ phase: "recording", result: "", message: "", nothingRecognised: false, live: "" });
  });

  it.each<[string, Partial<PanelState>, boolean, string, boolean]>([
    ["result first", { phase: "waiting", result: "结果", live: "字幕" }, true, "结果", false],
    ["live while recording", { phase: "recording", live: "字幕" }, true, "字幕", false],
    ["live is not shown when idle", { phase: "idle", live: "字幕" }, true, "按住按钮说话，字幕会实时出现在这里", true],
    ["message when idle", { phase: "idle", message: "已取消" }, false, "已取消", false],
    ["nothing recognised", { phase: "idle", nothingRecognised: true }, false, "没有识别出文字：录音太短，或者没听到说话（详细原因见浮窗或日志）", false],
    ["recording placeholder, streaming", { phase: "recording" }, true, "正在听…", true],
    ["recording placeholder, whole", { phase: "recording" }, false, "正在录音，松开后识别", true],
    ["waiting placeholder", { phase: "waiting" }, false, "识别中…", true],
    ["idle placeholder, whole", { phase: "idle" }, false, "按住按钮说话，松开后显示识别结果", true],
  ])("output: %s", (_what, state, streaming, text, empty) => {
    expect(record_output({ ...INITIAL_PANEL, ...state }, streaming)).toEqual({ text, empty });
  });
});
