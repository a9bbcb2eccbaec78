import { useEffect, useRef, useState, type FormEvent } from "react";
import { api } from "../api";
import { error_text } from "../errors";
import type { AccountStatus } from "../types";
import { Field, Icon, SecretInput, Section, Segmented, TextInput } from "../widgets";
import {
  type AccountMode,
  allowed_domains,
  check_submission,
  code_digits,
  code_sent_notice,
  count_of,
  EMAIL_PATTERN,
  mail_ready,
  missing_services_note,
  needs_code,
  type Overview,
  quota_count_text,
  quota_level,
  quota_seconds_text,
  quota_share,
  registered_date,
  registration_of,
  send_code_label,
  submit_label,
} from "./account_logic";
import "./account.css";

/** Tells whether the component is still shown, for answers that arrive after it went. */
function use_alive(): () => boolean {
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);
  return () => alive.current;
}

const MODES = [
  { value: "login" as AccountMode, label: "登录" },
  { value: "register" as AccountMode, label: "注册" },
];

const TITLES: Record<AccountMode, string> = { login: "登录", register: "注册", reset: "找回密码" };

export function AccountForm() {
  const alive = use_alive();
  const [mode, setMode] = useState<AccountMode>("login");
  const [rules, setRules] = useState<unknown>(undefined);
  const [rulesError, setRulesError] = useState("");
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [confirmation, setConfirmation] = useState("");
  const [code, setCode] = useState("");
  const [submitting, setSubmitting] = useState(false);
  const [sending, setSending] = useState(false);
  const [countdown, setCountdown] = useState(0);
  const [error, setError] = useState("");
  const [notice, setNotice] = useState("");
  const busy = useRef(false);

  const reg = registration_of(rules);
  const domains = allowed_domains(reg);
  const codeNeeded = needs_code(mode, reg);

  function loadRules() {
    setRulesError("");
    api.accountRules().then(
      (answer) => {
        if (alive()) setRules(answer);
      },
      (reason) => {
        if (alive()) setRulesError(error_text(reason));
      },
    );
  }

  useEffect(loadRules, []);

  useEffect(() => {
    if (countdown <= 0) return;
    const timer = setTimeout(() => setCountdown((n) => n - 1), 1000);
    return () => clearTimeout(timer);
  }, [countdown]);

  function choose(next: AccountMode) {
    setMode(next);
    setError("");
    setNotice("");
    setPassword("");
    setConfirmation("");
    setCode("");
  }

  function submit(e?: FormEvent) {
    e?.preventDefault();
    if (busy.current) return;
    const problem = check_submission({ mode, email, password, confirmation, code }, reg);
    if (problem !== null) {
      setError(problem);
      return;
    }
    busy.current = true;
    setSubmitting(true);
    setError("");
    const address = email.trim();
    const request =
      mode === "login"
        ? api.accountLogin(address, password)
        : mode === "register"
          ? api.accountRegister(address, password, codeNeeded ? code.trim() : "")
          : api.accountResetPassword(address, code.trim(), password);
    request
      .then(
        () => {},
        (reason) => {
          if (alive()) setError(error_text(reason));
        },
      )
      .finally(() => {
        busy.current = false;
        if (alive()) setSubmitting(false);
      });
  }

  function sendCode() {
    const address = email.trim();
    if (!EMAIL_PATTERN.test(address)) {
      setError("先填好邮箱");
      return;
    }
    setSending(true);
    setError("");
    setNotice("");
    api
      .accountSendCode(address, mode === "reset" ? "reset" : "register")
      .then(
        (seconds) => {
          if (!alive()) return;
          setCountdown(typeof seconds === "number" && Number.isFinite(seconds) ? Math.max(0, Math.floor(seconds)) : 60);
          setNotice(code_sent_notice(address));
        },
        (reason) => {
          if (alive()) setError(error_text(reason));
        },
      )
      .finally(() => {
        if (alive()) setSending(false);
      });
  }

  let body;
  // Rules held without a registration object leave its `open` absent: registration is closed.
  if (mode === "register" && rules !== undefined && reg?.open !== true) {
    body = <p className="muted">暂时不开放注册，已经有账号的可以直接登录。</p>;
  } else if (mode === "register" && reg && reg.requireEmailCode === true && !mail_ready(reg)) {
    body = (
      <p className="muted">
        注册需要邮箱验证，验证邮件还在准备中，暂时注册不了，请稍后再来。已经有账号的可以直接登录。
      </p>
    );
  } else {
    body = (
      <form className="account-form" noValidate onSubmit={submit}>
        <Field
          label="邮箱"
          hint={mode === "register" && domains.length > 0 ? `支持 ${domains.join("、")}` : undefined}
        >
          <TextInput type="email" autoComplete="email" inputMode="email" placeholder="name@example.com" value={email} onChange={setEmail} />
        </Field>
        {codeNeeded ? (
          <Field label="验证码">
            <div className="code-row">
              <TextInput
                mono
                autoComplete="one-time-code"
                inputMode="numeric"
                placeholder="6 位数字"
                value={code}
                onChange={(text) => setCode(code_digits(text))}
              />
              <button type="button" className="btn" disabled={sending || countdown > 0} onClick={sendCode}>
                {send_code_label(sending, countdown)}
              </button>
            </div>
          </Field>
        ) : null}
        <Field label={mode === "reset" ? "新密码" : "密码"} hint={mode === "login" ? undefined : "至少 8 位"}>
          <SecretInput
            autoComplete={mode === "login" ? "current-password" : "new-password"}
            value={password}
            onChange={setPassword}
          />
        </Field>
        {mode !== "login" ? (
          <Field label="确认密码">
            <SecretInput autoComplete="new-password" value={confirmation} onChange={setConfirmation} />
          </Field>
        ) : null}
        {notice ? (
          <div className="form-notice form-aligned" role="status">
            {notice}
          </div>
        ) : null}
        {error ? (
          <div className="form-error form-aligned" role="alert">
            {error}
          </div>
        ) : null}
        <div className="form-actions">
          <button
            type="submit"
            className="btn btn-primary"
            disabled={submitting || (mode === "register" && rules === undefined)}
          >
            {submit_label(mode, submitting)}
          </button>
          {mode === "login" && reg?.canResetPassword === true ? (
            <button type="button" className="link-btn muted-link" onClick={() => choose("reset")}>
              忘记密码？
            </button>
          ) : null}
          {mode === "reset" ? (
            <button type="button" className="link-btn muted-link" onClick={() => choose("login")}>
              返回登录
            </button>
          ) : null}
        </div>
      </form>
    );
  }

  return (
    <Section
      title={TITLES[mode]}
      actions={mode === "reset" ? undefined : <Segmented value={mode} options={MODES} onChange={choose} />}
    >
      {rulesError ? (
        <div className="form-error">
          {rulesError}
          <button type="button" className="link-btn" onClick={loadRules}>
            重试
          </button>
        </div>
      ) : null}
      {body}
    </Section>
  );
}

export function QuotaRow(props: { label: string; used: number; limit: number; text: string; enabled: boolean }) {
  const share = quota_share(props.used, props.limit);
  const level = quota_level(share);
  const percent = Math.round(share * 100);
  return (
    <div className="quota-row">
      <div className="quota-head">
        <span>{props.label}</span>
        <span className={props.enabled && level ? `quota-value ${level}` : "quota-value"}>
          {props.enabled ? props.text : "未开通"}
        </span>
      </div>
      {props.enabled && props.limit > 0 ? (
        <div
          className="quota-bar"
          role="progressbar"
          aria-label={props.label}
          aria-valuetext={props.text}
          aria-valuenow={percent}
          aria-valuemin={0}
          aria-valuemax={100}
        >
          <div className={level ? `quota-fill ${level}` : "quota-fill"} style={{ width: `${percent}%` }} />
        </div>
      ) : null}
    </div>
  );
}

export function AccountDashboard({ account }: { account: AccountStatus }) {
  const alive = use_alive();
  const [overview, setOverview] = useState<Overview | undefined>(undefined);
  const [error, setError] = useState("");
  const [loading, setLoading] = useState(false);
  const [loggingOut, setLoggingOut] = useState(false);

  function load() {
    setLoading(true);
    setError("");
    api
      .accountOverview()
      .then(
        (answer) => {
          if (alive()) setOverview(answer !== null && typeof answer === "object" ? (answer as Overview) : {});
        },
        (reason) => {
          if (alive()) setError(error_text(reason));
        },
      )
      .finally(() => {
        if (alive()) setLoading(false);
      });
  }

  useEffect(load, []);

  function logout() {
    setLoggingOut(true);
    api
      .accountLogout()
      .catch(() => {})
      .finally(() => {
        if (alive()) setLoggingOut(false);
      });
  }

  const email = account.email ?? "";
  const date = overview ? registered_date(overview.user?.createdAt) : "";
  const note = overview ? missing_services_note(overview.services) : null;
  return (
    <>
      <section className="section profile">
        <div className="profile-avatar">{email.charAt(0).toUpperCase()}</div>
        <div className="profile-text">
          <div className="profile-email" title={email}>
            {email}
          </div>
          {overview ? <div className="profile-meta">注册于 {date}</div> : null}
        </div>
        <button type="button" className="btn" disabled={loggingOut} onClick={logout}>
          {loggingOut ? "退出中…" : "退出登录"}
        </button>
      </section>
      <Section
        title="今天的免费额度"
        description="每天零点（北京时间）重置"
        actions={
          <button type="button" className="icon-btn" title="刷新" aria-label="刷新" disabled={loading} onClick={load}>
            <Icon name="refresh" />
          </button>
        }
      >
        {error ? (
          <div className="form-error" role="alert">
            {error}
          </div>
        ) : null}
        {overview ? (
          <>
            <QuotaRow
              label="语音识别"
              used={count_of(overview.today?.sttSeconds)}
              limit={count_of(overview.limits?.sttSeconds)}
              text={quota_seconds_text(count_of(overview.today?.sttSeconds), count_of(overview.limits?.sttSeconds))}
              enabled={overview.services?.stt === true}
            />
            <QuotaRow
              label="润色和改写"
              used={count_of(overview.today?.llmRequests)}
              limit={count_of(overview.limits?.llmRequests)}
              text={quota_count_text(count_of(overview.today?.llmRequests), count_of(overview.limits?.llmRequests))}
              enabled={overview.services?.llm === true}
            />
            {note ? <p className="muted">{note}</p> : null}
          </>
        ) : null}
        {!overview && !error ? <p className="muted">加载中…</p> : null}
      </Section>
    </>
  );
}

export function AccountPage({ account }: { account: AccountStatus }) {
  return (
    <div className="page">
      <div className="page-head">
        <h1>账号</h1>
        <p className="muted">
          {account.loggedIn
            ? "内置的语音识别和润色每天有免费额度。用完了，可以在「语音识别」「大模型」里换成自己的服务。"
            : "登录后，内置的语音识别和润色可以免费用。不想注册，也可以在「语音识别」「大模型」里换成自己的服务。"}
        </p>
      </div>
      {account.loggedIn ? <AccountDashboard account={account} /> : <AccountForm />}
    </div>
  );
}
