import { memo, useEffect, useState } from "react";
import { recording_mode, type RecordingMode } from "../choices";
import type { HistoryEntry } from "../types";
import { Icon } from "../widgets";
import { app_label } from "./app_names";
import { copy_text } from "./clipboard";
import { clock_time_text, has_distinct_source, shown_text, timing_text } from "./history_logic";

/** How a row of each mode is drawn: its dot and chip, its name and what its raw text was. */
const MODE_LOOKS: Record<RecordingMode, { dot: string; chip: string; name: string; source: string }> = {
  dictation: { dot: "h-dot", chip: "h-chip mode-dictation", name: "听写", source: "识别原文" },
  command: { dot: "h-dot command", chip: "h-chip mode-command", name: "改写", source: "语音指令" },
};

function page_has_selection(): boolean {
  const selection = window.getSelection();
  return selection !== null && selection.toString() !== "";
}

export const HistoryCard = memo(function HistoryCard(props: { item: HistoryEntry; onDelete: (id: number) => void }) {
  const { item } = props;
  const [open, setOpen] = useState(false);
  const [copied, setCopied] = useState(false);
  // The actions show only under the pointer or with the focus inside; their icons are drawn
  // only then too, since two hundred cards of vector icons cost more than the rest of the list.
  const [hovered, setHovered] = useState(false);
  const [focused, setFocused] = useState(false);
  const active = hovered || focused;
  const text = shown_text(item);
  const look = MODE_LOOKS[recording_mode(item.mode)];
  const hasDetails = has_distinct_source(item) || item.selection !== "";

  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), 1200);
    return () => clearTimeout(timer);
  }, [copied]);

  function copy() {
    void copy_text(text).then((ok) => ok && setCopied(true));
  }

  return (
    <div
      className={item.status === "error" ? "h-item status-error" : "h-item"}
      onMouseEnter={() => setHovered(true)}
      onMouseLeave={() => setHovered(false)}
      onFocus={() => setFocused(true)}
      onBlur={(e) => {
        if (!e.currentTarget.contains(e.relatedTarget as Node | null)) setFocused(false);
      }}
    >
      <div className="h-time">
        {clock_time_text(item.createdAt)}
        <span className={look.dot} title={look.name} />
      </div>
      <div className="h-main">
        {text !== "" ? (
          <div
            className="h-text"
            title="点击复制"
            onClick={() => {
              if (!page_has_selection()) copy();
            }}
          >
            {text}
          </div>
        ) : (
          <div className="h-text h-empty">（没有文字）</div>
        )}
        {item.error ? <div className="h-error">{item.error}</div> : null}
        {open ? (
          <div className="h-detail">
            {item.selection !== "" ? (
              <>
                <div className="h-detail-label">选中的原文</div>
                <div className="h-detail-text">{item.selection}</div>
              </>
            ) : null}
            <div className="h-detail-label">{look.source}</div>
            <div className="h-detail-text">{item.rawText !== "" ? item.rawText : "（空）"}</div>
          </div>
        ) : null}
        <div className="h-meta">
          <span className={look.chip}>{look.name}</span>
          {item.appExe ? <span className="h-chip">{app_label(item.appExe)}</span> : null}
          {item.status === "fallback" ? <span className="h-chip warn">已用原文</span> : null}
          {item.status === "error" ? <span className="h-chip error">失败</span> : null}
          <span className="h-timing">{timing_text(item)}</span>
        </div>
      </div>
      <div className="h-actions">
        {text !== "" ? (
          <button
            type="button"
            className={copied ? "icon-btn done" : "icon-btn"}
            title={copied ? "已复制" : "复制"}
            aria-label="复制"
            onClick={copy}
          >
            {active ? <Icon name={copied ? "check" : "copy"} /> : null}
          </button>
        ) : null}
        {hasDetails ? (
          <button
            type="button"
            className={open ? "icon-btn on" : "icon-btn"}
            title={open ? "收起原文" : "查看原文"}
            aria-label="查看原文"
            onClick={() => setOpen((v) => !v)}
          >
            {active ? <Icon name="eye" /> : null}
          </button>
        ) : null}
        <button type="button" className="icon-btn danger" title="删除" aria-label="删除" onClick={() => props.onDelete(item.id)}>
          {active ? <Icon name="trash" /> : null}
        </button>
      </div>
    </div>
  );
});
