import { startTransition, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { flushSync } from "react-dom";
import { api } from "../api";
import { llm_provider, speech_provider } from "../choices";
import { grouped_number_text } from "../format";
import { use_event } from "../events";
import type { PageId } from "../shell/navigation";
import type { Update } from "../shell/settings_store";
import type { AccountStatus, HistoryEntry, HistoryStats, HotkeySettings, Settings } from "../types";
import { Dropdown, Keycaps } from "../widgets";
import { app_names_matching } from "./app_names";
import { channel_problem, preset_of } from "./channels";
import { HistoryCard } from "./HistoryCard";
import {
  day_groups,
  empty_list_title,
  first_rows,
  LIST_LIMIT,
  limit_confirmation_text,
  limit_needs_confirmation,
  limit_options,
  rows_in_view,
  spoken_duration_text,
  today_midnight,
} from "./history_logic";
import { RecordPanel } from "./RecordPanel";
import "./history.css";

export interface HistoryPageProps {
  settings: Settings;
  hotkeys: HotkeySettings;
  elevated: boolean;
  account: AccountStatus;
  update: Update;
  onNavigate: (page: PageId) => void;
}

const SEARCH_DELAY_MS = 150;

function Hero(props: HistoryPageProps & { problem: string | null }) {
  const { settings, hotkeys, account, onNavigate, problem } = props;
  const { stt, llm } = settings;
  const builtinPolish = llm.enabled && llm_provider(llm.provider) === "builtin";
  const loginWarning = speech_provider(stt.provider) === "builtin" && !account.loggedIn;
  const keys = (combo: string) => (
    <button type="button" className="hero-keys" title="修改快捷键" onClick={() => onNavigate("input")}>
      <Keycaps combo={combo} />
    </button>
  );
  return (
    <div className="hero">
      <div className="hero-row">
        按住{keys(hotkeys.dictation)}说话，松开后自动输入到光标处
        <button type="button" className="btn btn-small hero-edit" onClick={() => onNavigate("input")}>
          修改快捷键
        </button>
      </div>
      <div className="hero-row muted">
        选中文字后按住{keys(hotkeys.command)}说出要怎么改；不选文字则按指令生成内容
      </div>
      {loginWarning ? (
        <div className="hero-warn">
          登录 Vornask 账号后，就能免费使用内置的语音识别{builtinPolish ? "和润色" : ""}。
          <button type="button" className="link-btn" onClick={() => onNavigate("account")}>
            去登录
          </button>
        </div>
      ) : problem !== null ? (
        <div className="hero-warn">
          语音识别渠道「{preset_of(stt.provider).name}」{problem}。
          <button type="button" className="link-btn" onClick={() => onNavigate("stt")}>
            去设置
          </button>
        </div>
      ) : null}
      {builtinPolish && !account.loggedIn && !loginWarning ? (
        <div className="hero-note">
          润色用的是内置服务，登录后才会生效，现在直接输入识别原文。
          <button type="button" className="link-btn" onClick={() => onNavigate("account")}>
            去登录
          </button>
        </div>
      ) : null}
      {builtinPolish && account.loggedIn && account.services?.llm === false ? (
        <div className="hero-note">
          服务端暂未开通润色，现在直接输入识别原文。
          <button type="button" className="link-btn" onClick={() => onNavigate("llm")}>
            去设置
          </button>
        </div>
      ) : null}
      {!llm.enabled ? <div className="hero-note">未开启大模型润色，当前直接输入识别原文。</div> : null}
      {/* X11 lets keys into every window, root's too: root adds nothing to input. */}
      {props.elevated ? (
        <div className="hero-note">当前以 root 身份运行。输入文字不需要 root，以普通用户身份运行也能输入到任何程序。</div>
      ) : null}
    </div>
  );
}

export function HistoryPage(props: HistoryPageProps) {
  const { settings, update } = props;
  const [list, setList] = useState<HistoryEntry[]>([]);
  const [loaded, setLoaded] = useState(false);
  const [search, setSearch] = useState("");
  const [clearing, setClearing] = useState(false);
  const [pendingLimit, setPendingLimit] = useState<number | null>(null);
  const [stats, setStats] = useState<HistoryStats | null>(null);
  const searchRef = useRef(search);
  searchRef.current = search;
  const loadedRef = useRef(false);
  const generation = useRef(0);
  const alive = useRef(true);
  // The first list drawn holds only the rows that can be in view, so it is on screen in the
  // frame after the answer; the rows below follow once that frame is painted.
  const [allRows, setAllRows] = useState(false);
  const allRowsAsked = useRef(false);

  const load = useCallback(() => {
    const query = searchRef.current;
    generation.current += 1;
    const mine = generation.current;
    api.listHistory(query, LIST_LIMIT, app_names_matching(query)).then(
      (answer) => {
        // an older search answering late must not replace a newer list
        if (!alive.current || mine !== generation.current || !Array.isArray(answer)) return;
        loadedRef.current = true;
        // Rendered before the answer's task ends: left to React's scheduler, the render runs in a
        // later task, often after the next frame has begun, and the list shows a frame late.
        flushSync(() => {
          setList(answer);
          setLoaded(true);
        });
        if (!allRowsAsked.current) {
          allRowsAsked.current = true;
          requestAnimationFrame(() =>
            setTimeout(() => {
              if (alive.current) startTransition(() => setAllRows(true));
            }, 0),
          );
        }
      },
      () => {},
    );
    api.historyStats(today_midnight()).then(
      (answer) => {
        if (alive.current && mine === generation.current) setStats(answer && typeof answer === "object" ? answer : null);
      },
      () => {
        if (alive.current && mine === generation.current) setStats(null);
      },
    );
  }, []);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const firstSearch = useRef(true);
  useEffect(() => {
    if (firstSearch.current) {
      firstSearch.current = false;
      load();
      return;
    }
    if (!loadedRef.current) {
      load();
      return;
    }
    const timer = setTimeout(load, SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [search, load]);

  use_event<null>("history-updated", () => load());

  const onDelete = useCallback(
    (id: number) => {
      api.deleteHistory(id).then(load, () => {});
    },
    [load],
  );

  function clearAll() {
    api.clearHistory().then(
      () => {
        if (!alive.current) return;
        setClearing(false);
        load();
      },
      () => {},
    );
  }

  const limit = settings.general.historyLimit;
  function chooseLimit(value: string) {
    const n = Number(value);
    if (limit_needs_confirmation(n, limit, search, loaded ? list.length : null)) setPendingLimit(n);
    else update((s) => void (s.general.historyLimit = n));
  }

  const groups = useMemo(() => day_groups(list), [list]);
  const shownGroups = useMemo(
    () => first_rows(groups, allRows ? list.length : rows_in_view(window.innerHeight)),
    [groups, allRows, list.length],
  );
  const problem = channel_problem(settings.stt, settings.stt.provider, props.account.loggedIn);
  return (
    <div className="page">
      <Hero {...props} problem={problem} />
      {problem === null ? <RecordPanel settings={settings} update={update} /> : null}
      <div className="h-head">
        <h2>历史记录</h2>
        {search === "" && stats && stats.count > 0 ? (
          <span className="h-stats">
            今天 <b>{stats.count}</b> 条 · <b>{grouped_number_text(stats.chars)}</b> 字 · 说了 {spoken_duration_text(stats.audioMs)}
          </span>
        ) : null}
      </div>
      <div className="toolbar">
        <div className="search-box">
          <input
            className="input"
            type="text"
            spellCheck={false}
            placeholder="搜索文字或应用"
            value={search}
            onChange={(e) => setSearch(e.target.value)}
          />
          {search !== "" ? (
            <button type="button" className="search-clear" aria-label="清除搜索" onClick={() => setSearch("")}>
              ×
            </button>
          ) : null}
        </div>
        <span className="toolbar-spacer" />
        {pendingLimit !== null ? (
          <div className="confirm-row">
            <span>{limit_confirmation_text(pendingLimit)}</span>
            <button
              type="button"
              className="btn btn-danger btn-small"
              onClick={() => {
                const n = pendingLimit;
                update((s) => void (s.general.historyLimit = n));
                setPendingLimit(null);
              }}
            >
              删除
            </button>
            <button type="button" className="btn btn-ghost btn-small" onClick={() => setPendingLimit(null)}>
              取消
            </button>
          </div>
        ) : null}
        {pendingLimit === null && !clearing ? (
          <div className="keep-limit" title="历史记录只保存在这台电脑上，超过的旧记录自动删除">
            <span>保留</span>
            <Dropdown value={String(limit)} options={limit_options(limit)} onChange={chooseLimit} />
          </div>
        ) : null}
        {pendingLimit === null && list.length > 0 ? (
          clearing ? (
            <div className="confirm-row">
              <span>确定清空全部历史？</span>
              <button type="button" className="btn btn-danger btn-small" onClick={clearAll}>
                清空
              </button>
              <button type="button" className="btn btn-ghost btn-small" onClick={() => setClearing(false)}>
                取消
              </button>
            </div>
          ) : (
            <button type="button" className="btn btn-ghost btn-small" onClick={() => setClearing(true)}>
              清空历史
            </button>
          )
        ) : null}
      </div>
      {loaded && list.length === 0 ? (
        <div className="h-empty-state">
          <div className="h-empty-icon">≋</div>
          <div>{empty_list_title(search, limit)}</div>
          {search === "" && limit > 0 ? (
            <div className="muted h-empty-hint">
              按住 <Keycaps combo={props.hotkeys.dictation} /> 说句话试试，最近 {limit} 条会保存在这台电脑上
            </div>
          ) : null}
          {search === "" && limit === 0 ? <div className="muted">需要的话，在右上角调整保留的条数</div> : null}
        </div>
      ) : null}
      {shownGroups.map((group, i) => (
        <div className="h-group" key={`${group.title}-${i}`}>
          <div className="h-day">
            {group.title}
            <span className="h-day-count">{group.count} 条</span>
          </div>
          <div className="h-list">
            {group.entries.map((item) => (
              <HistoryCard key={item.id} item={item} onDelete={onDelete} />
            ))}
          </div>
        </div>
      ))}
    </div>
  );
}
