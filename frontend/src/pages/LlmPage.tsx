import { useEffect, useState } from "react";
import { api } from "../api";
import { LLM_PROVIDERS, llm_provider, type LlmProvider, options_of } from "../choices";
import { seconds_text } from "../format";
import type { PageId } from "../shell/navigation";
import type { Update } from "../shell/settings_store";
import type { AccountStatus, DefaultPrompts, LlmTestResult, Settings } from "../types";
import { use_run } from "../use_run";
import { ErrorOutcome, Field, Keycaps, NumberInput, Outcome, Section, SecretInput, Segmented, TextArea, TextInput, Toggle } from "../widgets";
import { BuiltinServiceNote, use_refresh_service_flags } from "./builtin_service";
import { llm_test_key, llm_usable, polish_note, prompts_open_at_start, SAMPLE_TEXT } from "./llm_logic";
import "./llm.css";

export interface LlmPageProps {
  settings: Settings;
  update: Update;
  account: AccountStatus;
  onNavigate: (page: PageId) => void;
}

const PROVIDER_LABELS: Record<LlmProvider, { label: string }> = {
  builtin: { label: "Vornask 内置服务" },
  custom: { label: "自己的服务" },
};
const PROVIDERS = options_of(LLM_PROVIDERS, PROVIDER_LABELS);

function ModeCard(props: { title: string; combo: string; text: string; example: [string, string][] }) {
  return (
    <div className="mode-card">
      <div className="mode-card-head">
        <span className="mode-card-title">{props.title}</span>
        <Keycaps combo={props.combo} />
      </div>
      <p>{props.text}</p>
      <dl className="mode-example">
        {props.example.map(([term, text]) => (
          <div key={term} className="mode-example-row">
            <dt>{term}</dt>
            <dd>{text}</dd>
          </div>
        ))}
      </dl>
    </div>
  );
}

export function LlmPage(props: LlmPageProps) {
  const { settings, update, account } = props;
  const llm = settings.llm;
  const [prompts, setPrompts] = useState<DefaultPrompts>({ dictation: "", command: "" });
  const [sample, setSample] = useState(SAMPLE_TEXT);
  const [showPrompts, setShowPrompts] = useState(() => prompts_open_at_start(settings));
  const test = use_run<LlmTestResult>(llm_test_key(settings, account));
  const usable = llm_usable(settings, account);
  use_refresh_service_flags();

  useEffect(() => {
    let alive = true;
    api.defaultPrompts().then(
      (answer) => {
        if (alive && answer && typeof answer === "object") {
          setPrompts({ dictation: String(answer.dictation ?? ""), command: String(answer.command ?? "") });
        }
      },
      () => {},
    );
    return () => {
      alive = false;
    };
  }, []);

  const provider = llm_provider(llm.provider);
  const run = test.run;
  return (
    <div className="page">
      <div className="page-head">
        <h1>大模型</h1>
        <p className="muted">
          听写润色和改写都要用到大模型：直接调用 OpenAI 兼容的 <code>/chat/completions</code>
          ，不需要安装任何 CLI。建议用快速、不带思考的模型。
        </p>
      </div>
      <Section title="两种用法的区别">
        <div className="mode-compare">
          <ModeCard
            title="听写润色"
            combo={settings.hotkeys.dictation}
            text="说的话就是要输入的内容。大模型只帮你整理：去掉“嗯、呃、那个”、重复和改口前的话，补标点、改错字，不增删意思。"
            example={[
              ["你说", "嗯那个明天三点开会，呃不对是四点"],
              ["输入", "明天四点开会。"],
            ]}
          />
          <ModeCard
            title="改写"
            combo={settings.hotkeys.command}
            text="说的话是一条指令。选中了文字，就按指令改写它，结果替换选中的文字；没选中，就按指令写一段新内容插到光标处。"
            example={[
              ["选中后说", "改得正式一点 / 翻译成英文"],
              ["没选中说", "写一段请假说明，明天上午有事"],
            ]}
          />
        </div>
        <p className="muted mode-note">
          听写时说“翻译成英文”，只会把这句话原样整理后输入，不会真的去翻译；想让大模型照着做，用改写。
        </p>
      </Section>
      <Section
        title="听写润色"
        actions={
          <Toggle
            checked={llm.enabled}
            label={llm.enabled ? "已开启" : "已关闭"}
            onChange={(on) => update((s) => void (s.llm.enabled = on))}
          />
        }
      >
        <p className="muted">{polish_note(settings, account)}</p>
      </Section>
      <Section title="服务">
        <Field label="使用">
          <Segmented value={llm.provider} options={PROVIDERS} onChange={(v) => update((s) => void (s.llm.provider = v))} />
        </Field>
        {provider === "builtin" ? (
          <BuiltinServiceNote account={account} onNavigate={props.onNavigate} service="llm" />
        ) : null}
        {provider === "custom" ? (
          <>
            <Field label="服务地址" hint="OpenAI 兼容的地址，填到 /v1 为止">
              <TextInput mono value={llm.baseUrl} onChange={(t) => update((s) => void (s.llm.baseUrl = t))} />
            </Field>
            <Field label="API Key">
              <SecretInput value={llm.apiKey} onChange={(t) => update((s) => void (s.llm.apiKey = t))} />
            </Field>
            <Field label="模型" hint="服务商文档里写的模型名">
              <TextInput mono value={llm.model} onChange={(t) => update((s) => void (s.llm.model = t))} />
            </Field>
          </>
        ) : null}
        <Field label="温度">
          <NumberInput
            value={llm.temperature}
            min={0}
            max={2}
            step={0.1}
            onChange={(n) => update((s) => void (s.llm.temperature = n))}
          />
        </Field>
        <Field label="超时">
          <NumberInput
            value={llm.timeoutSecs}
            min={5}
            max={300}
            step={1}
            suffix="秒"
            onChange={(n) => update((s) => void (s.llm.timeoutSecs = n))}
          />
        </Field>
        {provider === "custom" ? (
          <Field label="额外请求参数" wide>
            <TextArea
              mono
              rows={3}
              placeholder="{}"
              value={llm.extraBody}
              onChange={(t) => update((s) => void (s.llm.extraBody = t))}
            />
            <div className="field-hint">
              合并进请求体的 JSON，常用于关闭思考，如 <code>{'{"thinking":{"type":"disabled"}}'}</code> 或{" "}
              <code>{'{"enable_thinking":false}'}</code>
            </div>
          </Field>
        ) : null}
      </Section>
      <Section
        title="试一试"
        description="用当前配置润色一段文字。"
        actions={
          <button
            type="button"
            className="btn"
            disabled={test.pending || !usable}
            onClick={() => test.start(() => api.testLlm(settings, sample))}
          >
            {test.pending ? "请求中…" : "测试润色"}
          </button>
        }
      >
        <TextArea rows={3} value={sample} onChange={setSample} />
        {run?.status === "pending" ? <Outcome status="pending" title="正在请求大模型…" /> : null}
        {run?.status === "error" ? <ErrorOutcome title="请求失败" error={run.error} /> : null}
        {run?.status === "ok" ? (
          <Outcome status="ok" title="润色结果" meta={`耗时 ${seconds_text(Number(run.value?.elapsedMs) || 0)}`}>
            <div className="outcome-output">{run.value?.text ? run.value.text : "（模型返回了空内容）"}</div>
          </Outcome>
        ) : null}
      </Section>
      <Section
        title="提示词"
        description="留空使用内置提示词。程序会自动在后面附上当前应用、场景要求和术语表。"
        actions={
          <button type="button" className="btn btn-ghost" onClick={() => setShowPrompts((v) => !v)}>
            {showPrompts ? "收起" : "自定义"}
          </button>
        }
      >
        {showPrompts ? (
          <>
            <Field label="听写润色" wide>
              <TextArea
                rows={10}
                value={llm.dictationPrompt}
                placeholder={prompts.dictation}
                onChange={(t) => update((s) => void (s.llm.dictationPrompt = t))}
              />
            </Field>
            <Field label="改写模式" wide>
              <TextArea
                rows={7}
                value={llm.commandPrompt}
                placeholder={prompts.command}
                onChange={(t) => update((s) => void (s.llm.commandPrompt = t))}
              />
            </Field>
          </>
        ) : null}
      </Section>
    </div>
  );
}
