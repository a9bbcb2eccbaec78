import { useState, type MouseEvent } from "react";
import { api } from "../api";
import { options_of, SPEECH_PROTOCOLS, speech_protocol, speech_provider, type SpeechProtocol } from "../choices";
import { seconds_text } from "../format";
import type { PageId } from "../shell/navigation";
import type { Update } from "../shell/settings_store";
import type { AccountStatus, Channel, Settings, SttTestResult } from "../types";
import { type Run, use_run } from "../use_run";
import { ErrorOutcome, Field, Icon, Outcome, Section, SecretInput, Segmented, TextArea, TextInput, Toggle, NumberInput } from "../widgets";
import { BuiltinServiceNote, use_refresh_service_flags } from "./builtin_service";
import { ChannelLogo } from "./ChannelLogo";
import {
  active_model,
  CHANNELS,
  type ChannelRow,
  channel_problem,
  channel_settings,
  channel_subline,
  effective_protocol,
  set_channel_field,
  set_channel_protocol,
  stt_test_key,
} from "./channels";
import "./speech.css";

export interface SpeechPageProps {
  settings: Settings;
  update: Update;
  account: AccountStatus;
  onNavigate: (page: PageId) => void;
}

const MODE_LABELS: Record<SpeechProtocol, { label: string }> = {
  stream: { label: "实时流式" },
  http: { label: "同步转写" },
};
const MODE_OPTIONS = options_of(SPEECH_PROTOCOLS, MODE_LABELS);

export function SttTestOutcome({ run }: { run: Run<SttTestResult> | undefined }) {
  if (!run) return null;
  if (run.status === "pending") return <Outcome status="pending" title="正在测试连接…" />;
  if (run.status === "error") return <ErrorOutcome title="连接失败" error={run.error} />;
  const result = run.value;
  const steps = Array.isArray(result.steps) ? result.steps : [];
  const total = steps.reduce((sum, step) => sum + (Number(step.ms) || 0), 0);
  const meta = `${MODE_LABELS[speech_protocol(result.protocol)].label} · 共 ${seconds_text(total)}`;
  return (
    <Outcome status="ok" title="连接正常" meta={meta}>
      {result.endpoint ? <div className="outcome-endpoint">{result.endpoint}</div> : null}
      <ol className="outcome-steps">
        {steps.map((step, i) => (
          <li key={i} className="outcome-step">
            <span className="outcome-step-dot" />
            <span className="outcome-step-label">{step.label}</span>
            <span className="outcome-step-detail">{step.detail}</span>
            <span className="outcome-step-ms">{seconds_text(Number(step.ms) || 0)}</span>
          </li>
        ))}
      </ol>
      <div className="outcome-foot">
        {result.text ? `返回文字：「${result.text}」` : "空（测试发送的是静音，属于正常）"}
      </div>
    </Outcome>
  );
}

interface ChannelCardProps {
  channel: ChannelRow;
  settings: Settings;
  update: Update;
  open: boolean;
  onToggle: (open?: boolean) => void;
  account: AccountStatus;
  onNavigate: (page: PageId) => void;
}

export function ChannelCard(props: ChannelCardProps) {
  const { channel, settings, update, open, account } = props;
  const stt = settings.stt;
  const id = channel.id;
  const inUse = stt.provider === id;
  const entry = channel_settings(stt, id);
  const mode = effective_protocol(stt, id);
  const stream = speech_protocol(mode) === "stream";
  const problem = channel_problem(stt, id, account.loggedIn);
  const subline = channel_subline(stt, channel, account.loggedIn);
  const test = use_run<SttTestResult>(stt_test_key(stt, id, account.loggedIn));

  const write = (field: keyof Channel) => (value: string) => update((s) => set_channel_field(s.stt, id, field, value));

  function choose(e?: MouseEvent) {
    e?.stopPropagation();
    update((s) => {
      s.stt.provider = id;
    });
    if (problem !== null) props.onToggle(true);
  }

  function runTest() {
    if (problem !== null) {
      test.fail(problem);
      return;
    }
    test.start(() => api.testStt(stt, id));
  }

  const builtinLoggedOut = id === "builtin" && !account.loggedIn;
  const classes = ["channel-card", inUse ? "active" : "", open ? "open" : ""].filter(Boolean).join(" ");
  return (
    <div className={classes}>
      <div className="channel-head" onClick={() => props.onToggle()}>
        <ChannelLogo id={id} />
        <button
          type="button"
          className="channel-title"
          aria-expanded={open}
          onClick={(e) => {
            e.stopPropagation();
            props.onToggle();
          }}
        >
          <span className="channel-name">
            {channel.name}
            {channel.badge ? <span className="badge badge-dictation">{channel.badge}</span> : null}
            {channel.supportsStream ? null : <span className="channel-tag">同步转写</span>}
          </span>
          <span className={subline.warn ? "channel-sub channel-problem" : "channel-sub"}>{subline.text}</span>
        </button>
        {inUse ? (
          <span className="channel-using">
            <Icon name="check" size={14} />
            使用中
          </span>
        ) : (
          <button type="button" className="btn btn-small" onClick={choose}>
            使用
          </button>
        )}
        <span className="channel-chevron" aria-hidden="true">
          <Icon name="down" size={16} />
        </span>
      </div>
      <div className="channel-collapse" inert={!open}>
        <div className="channel-body-clip">
          <div className="channel-inner">
            {id === "builtin" && account.loggedIn ? (
              <BuiltinServiceNote account={account} onNavigate={props.onNavigate} service="stt" />
            ) : null}
            {id === "builtin" || id === "custom" ? (
              <Field
                label="方式"
                hint={
                  stream
                    ? "边说边推流，浮窗实时出字幕，松开几乎不用等；连不上时自动改用同步转写"
                    : "松开后上传整段录音识别"
                }
              >
                <Segmented
                  value={mode}
                  options={MODE_OPTIONS}
                  onChange={(value) => update((s) => set_channel_protocol(s.stt, id, value))}
                />
              </Field>
            ) : null}
            {id === "custom" ? (
              <Field
                label="服务地址"
                hint={
                  stream
                    ? undefined
                    : "填到 /v1 即可；faster-whisper-server、speaches、whisper.cpp server 等 OpenAI 兼容服务都行"
                }
              >
                <TextInput mono value={entry.baseUrl} onChange={write("baseUrl")} />
                {stream ? (
                  <div className="field-hint">
                    填到 /v1 即可；实时流式连接 <code>/audio/transcriptions/stream</code>
                  </div>
                ) : null}
              </Field>
            ) : null}
            {id !== "builtin" ? (
              <Field
                label="API Key"
                hint={channel.keyHint ?? (stream ? "实时流式必须填写，且需要语音权限" : "自建服务没有鉴权可以留空")}
              >
                <SecretInput value={entry.apiKey} onChange={write("apiKey")} />
              </Field>
            ) : null}
            {id !== "builtin" ? (
              <Field
                label="模型"
                hint={id === "custom" ? `选填，留空就不传，由服务端决定${stream ? "；用于整段识别（后备或重识别）" : ""}` : undefined}
              >
                <TextInput mono value={entry.model} placeholder={channel.defaultModel} onChange={write("model")} />
                {channel.models.length > 0 ? (
                  <div className="model-chips">
                    {channel.models.map((model) => (
                      <button
                        key={model}
                        type="button"
                        className={active_model(channel, entry.model) === model ? "model-chip active" : "model-chip"}
                        onClick={() => write("model")(model)}
                      >
                        {model}
                      </button>
                    ))}
                  </div>
                ) : null}
              </Field>
            ) : null}
            {id !== "builtin" && id !== "custom" ? (
              <Field label="服务地址" hint="一般不用改；走代理或中转时再填">
                <TextInput mono value={entry.baseUrl} placeholder={channel.defaultUrl} onChange={write("baseUrl")} />
              </Field>
            ) : null}
            <div className="channel-actions">
              {builtinLoggedOut ? (
                <button type="button" className="btn btn-primary btn-small" onClick={() => props.onNavigate("account")}>
                  登录免费使用
                </button>
              ) : (
                <button type="button" className="btn btn-small" disabled={test.pending} onClick={runTest}>
                  {test.pending ? "测试中…" : "测试连接"}
                </button>
              )}
              {inUse ? null : (
                <button type="button" className="btn btn-primary btn-small" onClick={() => choose()}>
                  使用这个渠道
                </button>
              )}
            </div>
            <SttTestOutcome run={test.run} />
          </div>
        </div>
      </div>
    </div>
  );
}

export function SpeechPage(props: SpeechPageProps) {
  const { settings, update, account } = props;
  const stt = settings.stt;
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(() => new Set([stt.provider]));
  use_refresh_service_flags();

  function toggle(id: string, open?: boolean) {
    setExpanded((current) => {
      const next = new Set(current);
      const want = open ?? !current.has(id);
      if (want) next.add(id);
      else next.delete(id);
      return next;
    });
  }

  const streamInUse = speech_protocol(effective_protocol(stt, stt.provider)) === "stream";
  return (
    <div className="page">
      <div className="page-head">
        <h1>语音识别</h1>
        <p className="muted">
          选一个渠道来用。内置服务免费，登录 Vornask 账号就能用；想用自己的账号或自建服务，展开对应渠道填好后点「使用」。其他渠道填过的配置会保留，随时可以切回去。
        </p>
      </div>
      <div className="channel-list">
        {CHANNELS.map((channel) => (
          <ChannelCard
            key={channel.id}
            channel={channel}
            settings={settings}
            update={update}
            open={expanded.has(channel.id)}
            onToggle={(open) => toggle(channel.id, open)}
            account={account}
            onNavigate={props.onNavigate}
          />
        ))}
      </div>
      <Section title="通用" description="对所有渠道生效">
        {streamInUse ? (
          <Field
            label="整段重识别"
            hint={`字幕仍然实时显示，松开后再用同步接口识别整段，断句和用字更准，但要多等一两秒${
              speech_provider(stt.provider) === "builtin" ? "。用内置服务时一段录音会算两次免费额度" : ""
            }`}
          >
            <Toggle checked={stt.finalPass} onChange={(on) => update((s) => void (s.stt.finalPass = on))} />
          </Field>
        ) : null}
        <Field label="语言" hint="整段识别用，如 zh、en；留空让服务端自动识别">
          <TextInput mono value={stt.language} onChange={(text) => update((s) => void (s.stt.language = text))} />
        </Field>
        <Field label="超时">
          <NumberInput
            value={stt.timeoutSecs}
            min={5}
            max={600}
            step={1}
            suffix="秒"
            onChange={(n) => update((s) => void (s.stt.timeoutSecs = n))}
          />
        </Field>
      </Section>
      <Section
        title="热词"
        description={
          streamInUse
            ? "每行一个，或用逗号分隔。实时流式接口不支持热词，主要作为润色时的术语表，用来纠正专有名词。"
            : "每行一个，或用逗号分隔。会作为 prompt 发给识别服务（Whisper 系模型有效），同时作为润色时的术语表。"
        }
      >
        <TextArea
          rows={6}
          value={stt.hotwords}
          placeholder={"Vornask\nKubernetes\n张三丰"}
          onChange={(text) => update((s) => void (s.stt.hotwords = text))}
        />
      </Section>
    </div>
  );
}
