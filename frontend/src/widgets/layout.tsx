import { useId, type ReactNode } from "react";

export function Section(props: {
  title: string;
  description?: string;
  actions?: ReactNode;
  children?: ReactNode;
}) {
  return (
    <section className="section">
      <div className="section-head">
        <div>
          <h2>{props.title}</h2>
          {props.description ? <p className="muted">{props.description}</p> : null}
        </div>
        {props.actions ? <div className="section-actions">{props.actions}</div> : null}
      </div>
      <div className="section-body">{props.children}</div>
    </section>
  );
}

export function Field(props: { label: string; hint?: string; wide?: boolean; children?: ReactNode }) {
  const labelId = useId();
  return (
    <div className={props.wide ? "field field-wide" : "field"}>
      <div className="field-label" id={labelId}>
        {props.label}
      </div>
      <div className="field-control" role="group" aria-labelledby={labelId}>
        {props.children}
        {props.hint ? <div className="field-hint">{props.hint}</div> : null}
      </div>
    </div>
  );
}
