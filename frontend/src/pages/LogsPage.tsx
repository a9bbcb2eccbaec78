import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { api } from "../api";
import { log_pieces } from "./log_text";
import "./logs.css";

export const LOG_POLL_MS = 1500;
const FOLLOW_DISTANCE_PX = 40;

/** The quick test: same length, same first and same last line; never line by line. */
export function same_log(a: readonly string[], b: readonly string[]): boolean {
  return a.length === b.length && a[0] === b[0] && a[a.length - 1] === b[b.length - 1];
}

export function log_line_class(line: string): string {
  if (line.includes("[ERROR]")) return "log-line log-error";
  if (line.includes("[WARN]")) return "log-line log-warn";
  return "log-line";
}

export function LogsPage({ dataDir }: { dataDir: string }) {
  const [lines, setLines] = useState<string[]>([]);
  const box = useRef<HTMLDivElement>(null);
  const follow = useRef(true);

  useEffect(() => {
    let alive = true;
    const fetch = () => {
      if (document.hidden) return;
      api.getLogs().then(
        (answer) => {
          if (!alive || !Array.isArray(answer)) return;
          const fresh = answer.map((line) => String(line));
          setLines((held) => (same_log(held, fresh) ? held : fresh));
        },
        () => {
          // the lines shown stay; the next tick tries again
        },
      );
    };
    fetch();
    const timer = setInterval(fetch, LOG_POLL_MS);
    document.addEventListener("visibilitychange", fetch);
    return () => {
      alive = false;
      clearInterval(timer);
      document.removeEventListener("visibilitychange", fetch);
    };
  }, []);

  useLayoutEffect(() => {
    const el = box.current;
    if (el && follow.current) el.scrollTop = el.scrollHeight;
  }, [lines]);

  return (
    <div className="page page-fill">
      <div className="page-head">
        <h1>日志</h1>
        <p className="muted">
          最近 500 条运行日志。设置和历史保存在 <code>{dataDir}</code>。
        </p>
      </div>
      <div
        className="logs"
        ref={box}
        onScroll={(e) => {
          const el = e.currentTarget;
          follow.current = el.scrollHeight - el.scrollTop - el.clientHeight < FOLLOW_DISTANCE_PX;
        }}
      >
        {lines.length === 0 ? (
          <span className="muted">暂无日志</span>
        ) : (
          lines.map((line, i) => (
            <div key={i} className={log_line_class(line)}>
              {log_pieces(line).map((piece, j) =>
                piece.escape ? (
                  <span key={j} className="log-escape">
                    {piece.text}
                  </span>
                ) : (
                  piece.text
                ),
              )}
            </div>
          ))
        )}
      </div>
    </div>
  );
}
