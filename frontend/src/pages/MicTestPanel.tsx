import { useEffect, useRef, useState } from "react";
import { api } from "../api";
import { error_text } from "../errors";
import type { MicTest } from "../types";
import { ResultLine } from "../widgets";
import { meter_percent, mic_verdict, recommended_mic, single_result_text, sort_mic_results } from "./mic_logic";

export function MicMeter({ db }: { db: number | null | undefined }) {
  return (
    <div className="mic-meter">
      <div className="mic-meter-bar" style={{ width: `${meter_percent(db)}%` }} />
    </div>
  );
}

export function MicTestPanel(props: { device: string; onSelect: (device: string) => void }) {
  const [running, setRunning] = useState<"one" | "all" | null>(null);
  const [single, setSingle] = useState<MicTest | null>(null);
  const [list, setList] = useState<MicTest[] | null>(null);
  const [error, setError] = useState("");
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  function clear() {
    setSingle(null);
    setList(null);
    setError("");
  }

  function testAll() {
    setRunning("all");
    clear();
    api
      .testAllMicrophones()
      .then(
        (answer) => {
          if (alive.current) setList(sort_mic_results(Array.isArray(answer) ? answer : []));
        },
        (reason) => {
          if (alive.current) setError(error_text(reason));
        },
      )
      .finally(() => {
        if (alive.current) setRunning(null);
      });
  }

  function testOne() {
    setRunning("one");
    clear();
    api
      .testMicrophone(props.device)
      .then(
        (answer) => {
          if (alive.current) setSingle(answer);
        },
        (reason) => {
          if (alive.current) setError(error_text(reason));
        },
      )
      .finally(() => {
        if (alive.current) setRunning(null);
      });
  }

  const best = list ? recommended_mic(list) : undefined;
  return (
    <div className="field-control mic-test">
      <div className="input-group">
        <button type="button" className="btn" disabled={running !== null} onClick={testAll}>
          {running === "all" ? "请一直说话…" : "测试全部麦克风"}
        </button>
        <button type="button" className="btn btn-ghost" disabled={running !== null} onClick={testOne}>
          {running === "one" ? "录音中…" : "只测当前"}
        </button>
        <button type="button" className="btn btn-ghost" onClick={() => void api.openMicPrivacy().catch(() => {})}>
          隐私设置
        </button>
      </div>
      {error ? <ResultLine result={{ ok: false, text: error }} /> : null}
      {single ? <ResultLine result={{ ok: mic_verdict(single).ok, text: single_result_text(single) }} /> : null}
      {list ? (
        <div className="mic-list">
          {list.length === 0 ? <div className="muted">没有找到任何录音设备</div> : null}
          {list.map((test, i) => {
            const verdict = mic_verdict(test);
            const current = test.device === props.device;
            const classes = ["mic-row", verdict.ok ? "ok" : "", test === best ? "best" : ""].filter(Boolean).join(" ");
            return (
              <div key={`${test.device}-${i}`} className={classes}>
                <div className="mic-name" title={test.device}>
                  <span className="mic-device">{test.device}</span>
                  {test === best ? <span className="badge badge-command">推荐</span> : null}
                  {current ? <span className="badge badge-dictation">当前</span> : null}
                </div>
                <MicMeter db={test.level?.loudestDb} />
                <span className="mic-verdict">{verdict.text}</span>
                <button
                  type="button"
                  className="btn btn-small"
                  disabled={current || Boolean(test.error)}
                  onClick={() => props.onSelect(test.device)}
                >
                  {current ? "已选" : "使用"}
                </button>
              </div>
            );
          })}
          {list.length > 0 && !best ? (
            <div className="muted mic-tip">都没录到人声：测试时请一直说话；远程控制时需开启麦克风转发。</div>
          ) : null}
        </div>
      ) : null}
    </div>
  );
}
