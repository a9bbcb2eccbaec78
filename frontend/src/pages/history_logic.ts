import type { HistoryEntry } from "../types";

export const HISTORY_LIMITS: readonly number[] = [0, 10, 20, 50, 100, 200, 500, 1000];

/** The most entries the history page lists. */
export const LIST_LIMIT = 200;

// Made on first use, like the number format (see grouped_number_text).
let clock: Intl.DateTimeFormat | undefined;

export function clock_time_text(ms: number): string {
  clock ??= new Intl.DateTimeFormat("zh-CN", { hour: "2-digit", minute: "2-digit", hour12: false });
  return clock.format(new Date(ms));
}

const WEEKDAYS = ["周日", "周一", "周二", "周三", "周四", "周五", "周六"];

function same_day(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

export function day_title(ms: number, now: Date = new Date()): string {
  const day = new Date(ms);
  if (same_day(day, now)) return "今天";
  const yesterday = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1);
  if (same_day(day, yesterday)) return "昨天";
  const year = day.getFullYear() === now.getFullYear() ? "" : `${day.getFullYear()}年`;
  return `${year}${day.getMonth() + 1}月${day.getDate()}日 ${WEEKDAYS[day.getDay()]}`;
}

export function short_seconds_text(ms: number): string {
  return `${(ms / 1000).toFixed(1)}s`;
}

export function spoken_duration_text(ms: number): string {
  const s = Math.floor(ms / 1000 + 0.5);
  if (s < 60) return `${s} 秒`;
  return `${Math.floor(s / 60)} 分 ${s % 60} 秒`;
}

/** Local midnight of the day `now` falls on, in Unix milliseconds. */
export function today_midnight(now: Date = new Date()): number {
  return new Date(now.getFullYear(), now.getMonth(), now.getDate()).getTime();
}

export interface DayGroup {
  title: string;
  entries: HistoryEntry[];
}

/** Consecutive entries of one day form a group; the list's order is kept. */
export function day_groups(list: readonly HistoryEntry[], now: Date = new Date()): DayGroup[] {
  const groups: DayGroup[] = [];
  for (const entry of list) {
    const title = day_title(entry.createdAt, now);
    const last = groups[groups.length - 1];
    if (last && last.title === title) last.entries.push(entry);
    else groups.push({ title, entries: [entry] });
  }
  return groups;
}

/** A day's group as the list shows it: the day's title and count, and the rows drawn so far. */
export interface ShownGroup {
  title: string;
  count: number;
  entries: HistoryEntry[];
}

/**
 * The groups cut to their first `rows` entries in all, the later days left out; each group
 * keeps the title and count of its whole day, so what is drawn never changes when the rest
 * of the rows follow.
 */
export function first_rows(groups: readonly DayGroup[], rows: number): ShownGroup[] {
  const shown: ShownGroup[] = [];
  let left = rows;
  for (const group of groups) {
    if (left <= 0) break;
    const entries = group.entries.length <= left ? group.entries : group.entries.slice(0, left);
    shown.push({ title: group.title, count: group.entries.length, entries });
    left -= entries.length;
  }
  return shown;
}

/** Shorter than any row of the list can be drawn, so rows of this height fill the view's height. */
export const SHORTEST_ROW_PX = 60;

/** How many rows can be in a view of this height at once, the list starting at its top at best. */
export function rows_in_view(viewHeightPx: number): number {
  return Math.ceil(Math.max(0, viewHeightPx) / SHORTEST_ROW_PX) + 1;
}

export interface LimitOption {
  value: string;
  label: string;
}

export function limit_options(current: number): LimitOption[] {
  const values = HISTORY_LIMITS.includes(current) ? [...HISTORY_LIMITS] : [...HISTORY_LIMITS, current];
  values.sort((a, b) => a - b);
  return values.map((n) => ({ value: String(n), label: n === 0 ? "不保存" : `最近 ${n} 条` }));
}

/**
 * Whether lowering the keep limit to `n` needs the user's word. The list shows at most
 * LIST_LIMIT entries, so a full list may stand for more rows than it shows: it counts as
 * holding more than any n. So does a list that has not arrived (`listed` null), since
 * nobody knows yet what the new limit would delete.
 */
export function limit_needs_confirmation(n: number, current: number, search: string, listed: number | null): boolean {
  if (n >= current) return false;
  if (search !== "" || listed === null) return true;
  return listed >= LIST_LIMIT || n < listed;
}

export function limit_confirmation_text(n: number): string {
  return n === 0 ? "不保存会删掉现有的全部记录，确定？" : `只留最近 ${n} 条，较早的记录会被删掉，确定？`;
}

export function shown_text(entry: HistoryEntry): string {
  return entry.finalText !== "" ? entry.finalText : entry.rawText;
}

export function has_distinct_source(entry: HistoryEntry): boolean {
  return entry.rawText !== "" && entry.finalText !== "" && entry.rawText !== entry.finalText;
}

export function timing_text(entry: HistoryEntry): string {
  const polish = entry.llmMs > 0 ? ` · 润色 ${short_seconds_text(entry.llmMs)}` : "";
  return `说了 ${short_seconds_text(entry.audioMs)} · 识别 ${short_seconds_text(entry.sttMs)}${polish}`;
}

export function empty_list_title(search: string, limit: number): string {
  if (search !== "") return "没有匹配的记录";
  return limit === 0 ? "已设置不保存历史记录" : "还没有记录";
}

/** The wait before a button recording without an answer is given up, in milliseconds. */
export function wait_limit_ms(sttTimeoutSecs: number, llmTimeoutSecs: number): number {
  return (sttTimeoutSecs * 2 + llmTimeoutSecs + 30) * 1000;
}
