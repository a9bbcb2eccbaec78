import { useCallback, useRef, useState } from "react";
import { error_text } from "./errors";

export type Run<T> =
  | { status: "pending" }
  | { status: "ok"; value: T }
  | { status: "error"; error: string };

export interface RunHolder<T> {
  run: Run<T> | undefined;
  start: (task: () => Promise<T>) => void;
  fail: (message: string) => void;
  pending: boolean;
}

/**
 * State of one test button. `key` is the JSON text of the inputs the test depends on: when it
 * changes the shown outcome is cleared, and only the answer of the latest start is ever shown.
 */
export function use_run<T = unknown>(key: string): RunHolder<T> {
  const [run, setRun] = useState<Run<T> | undefined>(undefined);
  const [seenKey, setSeenKey] = useState(key);
  const generation = useRef(0);

  if (seenKey !== key) {
    // Adjusting state while rendering: the old outcome never reaches the screen with the new
    // inputs.
    generation.current += 1;
    setSeenKey(key);
    setRun(undefined);
  }

  const start = useCallback((task: () => Promise<T>) => {
    generation.current += 1;
    const mine = generation.current;
    setRun({ status: "pending" });
    new Promise<T>((resolve) => resolve(task())).then(
      (value) => {
        if (mine === generation.current) setRun({ status: "ok", value });
      },
      (reason: unknown) => {
        if (mine === generation.current) setRun({ status: "error", error: error_text(reason) });
      },
    );
  }, []);

  const fail = useCallback((message: string) => {
    generation.current += 1;
    setRun({ status: "error", error: message });
  }, []);

  return { run, start, fail, pending: run?.status === "pending" };
}
