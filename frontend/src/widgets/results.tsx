import type { ReactNode } from "react";
import { error_hint } from "../errors";
import { Icon } from "./Icon";

export interface ResultLineValue {
  ok: boolean;
  text: string;
}

export function ResultLine({ result }: { result: ResultLineValue | null }) {
  if (!result) return null;
  return <div className={result.ok ? "result result-ok" : "result result-error"}>{result.text}</div>;
}

export type OutcomeStatus = "pending" | "ok" | "error";

export function Outcome(props: { status: OutcomeStatus; title: string; meta?: string; children?: ReactNode }) {
  const { status } = props;
  const hasBody = props.children !== undefined && props.children !== null && props.children !== false;
  return (
    <div className={`outcome outcome-${status}`} role="status">
      <div className="outcome-head">
        <span className="outcome-icon">
          {status === "pending" ? (
            <span className="outcome-spinner" />
          ) : (
            <Icon name={status === "ok" ? "check" : "x"} size={12} />
          )}
        </span>
        <span className="outcome-title">{props.title}</span>
        {props.meta ? <span className="outcome-meta">{props.meta}</span> : null}
      </div>
      {hasBody ? <div className="outcome-body">{props.children}</div> : null}
    </div>
  );
}

export function ErrorOutcome({ title, error }: { title: string; error: string }) {
  const hint = error_hint(error);
  return (
    <Outcome status="error" title={title}>
      <div className="outcome-message">{error}</div>
      {hint ? (
        <div className="outcome-hint">
          <b>建议</b>
          <span>{hint}</span>
        </div>
      ) : null}
    </Outcome>
  );
}
