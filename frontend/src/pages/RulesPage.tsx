import { useEffect, useRef, useState } from "react";
import { api } from "../api";
import { options_of, RULE_METHODS, RULE_POLISHES, type RuleMethod, type RulePolish } from "../choices";
import type { SettingsPageProps } from "../shell/page_props";
import type { AppRule } from "../types";
import { Icon, Segmented } from "../widgets";
import { recent_apps } from "./app_names";
import { AppPicker } from "./AppPicker";
import "./rules.css";

export type RulesPageProps = SettingsPageProps;

const POLISH_LABELS: Record<RulePolish, { label: string }> = {
  inherit: { label: "跟随全局" },
  on: { label: "开启" },
  off: { label: "关闭" },
};
const POLISH = options_of(RULE_POLISHES, POLISH_LABELS);

const METHOD_LABELS: Record<RuleMethod, { label: string }> = {
  inherit: { label: "跟随全局" },
  paste: { label: "粘贴" },
  type: { label: "模拟键入" },
};
const METHOD = options_of(RULE_METHODS, METHOD_LABELS);

export const NEW_RULE: AppRule = {
  name: "",
  apps: "",
  style: "",
  polish: "inherit" satisfies RulePolish,
  method: "inherit" satisfies RuleMethod,
};

export function RulesPage({ settings, update }: RulesPageProps) {
  const rules = Array.isArray(settings.rules) ? settings.rules : [];
  const [recent, setRecent] = useState<string[]>([]);
  // Card keys run parallel to the rules, so a card keeps its own state when rules move.
  const counter = useRef(0);
  const keys = useRef<number[]>([]);
  while (keys.current.length < rules.length) keys.current.push(counter.current++);
  if (keys.current.length > rules.length) keys.current.length = rules.length;

  useEffect(() => {
    let alive = true;
    api.listHistory("", 200, []).then(
      (list) => {
        if (alive && Array.isArray(list)) setRecent(recent_apps(list));
      },
      () => {},
    );
    return () => {
      alive = false;
    };
  }, []);

  function edit(index: number, change: (rule: AppRule) => void) {
    update((s) => {
      const rule = s.rules[index];
      if (rule) change(rule);
    });
  }

  function move(index: number, by: -1 | 1) {
    const other = index + by;
    if (other < 0 || other >= rules.length) return;
    const k = keys.current;
    [k[index], k[other]] = [k[other], k[index]];
    update((s) => {
      [s.rules[index], s.rules[other]] = [s.rules[other], s.rules[index]];
    });
  }

  function remove(index: number) {
    keys.current.splice(index, 1);
    update((s) => {
      s.rules.splice(index, 1);
    });
  }

  function add() {
    keys.current.push(counter.current++);
    update((s) => {
      if (!Array.isArray(s.rules)) s.rules = [];
      s.rules.push({ ...NEW_RULE });
    });
  }

  return (
    <div className="page">
      <div className="page-head">
        <h1>应用规则</h1>
        <p className="muted">
          说话时看你在哪个程序里，按规则切换润色风格。从上到下第一条匹配的规则生效，命中的规则名会显示在浮窗角落。
        </p>
      </div>
      {rules.length === 0 ? <div className="empty">还没有规则，所有程序都按默认方式润色</div> : null}
      {rules.map((rule, i) => (
        <div className="rule-card" key={keys.current[i]}>
          <div className="rule-head">
            <span className="rule-index">{i + 1}</span>
            <input
              className="rule-name"
              spellCheck={false}
              value={rule.name}
              placeholder="规则名称，如：聊天"
              onChange={(e) => {
                const name = e.target.value;
                edit(i, (r) => void (r.name = name));
              }}
            />
            <div className="rule-actions">
              <button type="button" className="icon-btn" title="上移" aria-label="上移" disabled={i === 0} onClick={() => move(i, -1)}>
                <Icon name="up" />
              </button>
              <button
                type="button"
                className="icon-btn"
                title="下移"
                aria-label="下移"
                disabled={i === rules.length - 1}
                onClick={() => move(i, 1)}
              >
                <Icon name="down" />
              </button>
              <button type="button" className="icon-btn danger" title="删除" aria-label="删除" onClick={() => remove(i)}>
                <Icon name="trash" />
              </button>
            </div>
          </div>
          <div className="rule-body">
            <div className="rule-field">
              <label>匹配的程序</label>
              <AppPicker value={rule.apps} recent={recent} onChange={(apps) => edit(i, (r) => void (r.apps = apps))} />
            </div>
            <div className="rule-field">
              <label>场景要求</label>
              <textarea
                className="input textarea"
                rows={2}
                spellCheck={false}
                value={rule.style}
                placeholder="告诉润色模型这个场景要注意什么，如：语气口语自然，句子简短"
                onChange={(e) => {
                  const style = e.target.value;
                  edit(i, (r) => void (r.style = style));
                }}
              />
            </div>
            <div className="rule-options">
              <div className="rule-field">
                <label>润色</label>
                <Segmented value={rule.polish} options={POLISH} onChange={(v) => edit(i, (r) => void (r.polish = v))} />
              </div>
              <div className="rule-field">
                <label>输入方式</label>
                <Segmented value={rule.method} options={METHOD} onChange={(v) => edit(i, (r) => void (r.method = v))} />
              </div>
            </div>
          </div>
        </div>
      ))}
      <button type="button" className="rule-add" onClick={add}>
        <Icon name="plus" />
        添加规则
      </button>
    </div>
  );
}
