import { describe, expect, it } from "vitest";
import {
  day_groups,
  day_title,
  first_rows,
  limit_confirmation_text,
  limit_needs_confirmation,
  limit_options,
  rows_in_view,
  short_seconds_text,
  spoken_duration_text,
  timing_text,
  today_midnight,
} from "../../src/pages/history_logic";
import { entry } from "./fixtures";

const NOW = new Date(2026, 5, 10, 15, 30); // a Wednesday

describe("history texts", () => {
  it.each([
    [new Date(2026, 5, 10, 0, 1), "今天"],
    [new Date(2026, 5, 9, 23, 59), "昨天"],
    [new Date(2026, 2, 5, 9), "3月5日 周四"],
    [new Date(2025, 2, 5, 9), "2025年3月5日 周三"],
  ])("day title of %s", (date, title) => {
    expect(day_title(date.getTime(), NOW)).toBe(title);
  });

  it("yesterday crosses a month edge", () => {
    expect(day_title(new Date(2026, 4, 31, 8).getTime(), new Date(2026, 5, 1, 8))).toBe("昨天");
  });

  it.each([
    [59_499, "59 秒"],
    [59_500, "1 分 0 秒"],
    [3_725_000, "62 分 5 秒"],
    [0, "0 秒"],
  ])("spoken duration of %s ms", (ms, text) => {
    expect(spoken_duration_text(ms)).toBe(text);
  });

  it("short seconds and timings", () => {
    expect(short_seconds_text(2300)).toBe("2.3s");
    expect(timing_text(entry({ audioMs: 2300, sttMs: 800, llmMs: 0 }))).toBe("说了 2.3s · 识别 0.8s");
    expect(timing_text(entry({ audioMs: 1000, sttMs: 500, llmMs: 1250 }))).toBe("说了 1.0s · 识别 0.5s · 润色 1.3s");
  });

  it("today's midnight is the local start of the day", () => {
    expect(today_midnight(NOW)).toBe(new Date(2026, 5, 10).getTime());
  });

  it("groups consecutive days without reordering", () => {
    const today = new Date(2026, 5, 10, 9).getTime();
    const yesterday = new Date(2026, 5, 9, 9).getTime();
    const list = [entry({ createdAt: today }), entry({ createdAt: today }), entry({ createdAt: today }), entry({ createdAt: yesterday }), entry({ createdAt: yesterday })];
    expect(day_groups(list, NOW).map((g) => [g.title, g.entries.length])).toEqual([
      ["今天", 3],
      ["昨天", 2],
    ]);
  });
});

describe("the rows of the first frame", () => {
  const day = (title: string, n: number) => ({ title, entries: Array.from({ length: n }, () => entry()) });
  const groups = [day("今天", 3), day("昨天", 2), day("6月1日 周一", 4)];

  it.each([
    [0, []],
    [2, [["今天", 3, 2]]],
    [3, [["今天", 3, 3]]],
    [4, [["今天", 3, 3], ["昨天", 2, 1]]],
    [6, [["今天", 3, 3], ["昨天", 2, 2], ["6月1日 周一", 4, 1]]],
    [9, [["今天", 3, 3], ["昨天", 2, 2], ["6月1日 周一", 4, 4]]],
    [200, [["今天", 3, 3], ["昨天", 2, 2], ["6月1日 周一", 4, 4]]],
  ])("%i rows: each day shown keeps its whole count, the later days wait", (rows, expected) => {
    const shown = first_rows(groups, rows);
    expect(shown.map((g) => [g.title, g.count, g.entries.length])).toEqual(expected);
    // the rows drawn are the list's first ones, in order
    expect(shown.flatMap((g) => g.entries)).toEqual(groups.flatMap((g) => g.entries).slice(0, rows));
  });

  it.each([
    [0, 1],
    [59, 2],
    [60, 2],
    [61, 3],
    [700, 13],
  ])("a view %i px high holds at most %i rows", (height, rows) => {
    expect(rows_in_view(height)).toBe(rows);
  });
});

describe("keep limit", () => {
  it("adds a stored value that is not a choice, in order", () => {
    expect(limit_options(30).map((o) => o.label)).toEqual([
      "不保存",
      "最近 10 条",
      "最近 20 条",
      "最近 30 条",
      "最近 50 条",
      "最近 100 条",
      "最近 200 条",
      "最近 500 条",
      "最近 1000 条",
    ]);
    expect(limit_options(20).map((o) => o.value)).toEqual(["0", "10", "20", "50", "100", "200", "500", "1000"]);
  });

  it.each([
    ["lower than listed", 10, 20, "", 15, true],
    ["raising", 50, 20, "", 15, false],
    ["lower but above listed", 15, 20, "", 12, false],
    ["any lower value with a search", 15, 20, "微信", 0, true],
    ["0 with an empty list", 0, 20, "", 0, false],
    ["0 with entries", 0, 20, "", 3, true],
    ["a full list may hide more rows", 500, 1000, "", 200, true],
    ["a full list against a limit equal to it", 200, 1000, "", 200, true],
    ["below the cap", 500, 1000, "", 199, false],
    ["a list that never arrived", 10, 20, "", null, true],
    ["raising before the list arrived", 50, 20, "", null, false],
  ])("%s", (_what, n, current, search, listed, asks) => {
    expect(limit_needs_confirmation(n, current, search, listed)).toBe(asks);
  });

  it("confirmation texts", () => {
    expect(limit_confirmation_text(0)).toBe("不保存会删掉现有的全部记录，确定？");
    expect(limit_confirmation_text(10)).toBe("只留最近 10 条，较早的记录会被删掉，确定？");
  });
});
