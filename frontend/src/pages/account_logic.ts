import { grouped_number_text } from "../format";

export type AccountMode = "login" | "register" | "reset";

export const EMAIL_PATTERN = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

export interface Registration {
  open?: boolean;
  requireEmailCode?: boolean;
  allowedDomains?: string[];
  emailReady?: boolean | null;
  canResetPassword?: boolean;
}

export interface FormInputs {
  mode: AccountMode;
  email: string;
  password: string;
  confirmation: string;
  code: string;
}

/** Google's mail service under its older name counts as its present domain. */
const DOMAIN_ALIASES: Record<string, string> = { "googlemail.com": "gmail.com" };

/** The registration part of a rules reply, when the reply has one. */
export function registration_of(rules: unknown): Registration | undefined {
  if (rules === null || typeof rules !== "object") return undefined;
  const reg = (rules as { registration?: unknown }).registration;
  return reg !== null && typeof reg === "object" ? (reg as Registration) : undefined;
}

export function allowed_domains(reg: Registration | undefined): string[] {
  const list = reg?.allowedDomains;
  return Array.isArray(list) ? list.filter((d): d is string => typeof d === "string") : [];
}

export function needs_code(mode: AccountMode, reg: Registration | undefined): boolean {
  return mode === "reset" || (mode === "register" && reg?.requireEmailCode === true);
}

/** Mail counts as ready when the server says so, or, lacking that, when it offers resets. */
export function mail_ready(reg: Registration): boolean {
  if (reg.emailReady === false) return false;
  if (reg.emailReady === undefined || reg.emailReady === null) return reg.canResetPassword === true;
  return true;
}

/** The first problem of a submission, or null when it may be sent. */
export function check_submission(form: FormInputs, reg: Registration | undefined): string | null {
  const email = form.email.trim().toLowerCase();
  if (!EMAIL_PATTERN.test(email)) return "邮箱格式不对";
  const domains = allowed_domains(reg);
  if (form.mode === "register" && domains.length > 0) {
    const raw = email.slice(email.indexOf("@") + 1);
    const domain = DOMAIN_ALIASES[raw] ?? raw;
    if (!domains.includes(domain)) return `只能用 ${domains.join("、")} 邮箱注册`;
  }
  if (form.password === "") return "请输入密码";
  if (form.mode !== "login") {
    if (form.password.length < 8) return "密码至少 8 位";
    if (form.password.length > 72) return "密码太长了，最多 72 位";
    if (form.confirmation !== form.password) return "两次输入的密码不一样";
  }
  if (needs_code(form.mode, reg) && !/^[0-9]{6}$/.test(form.code.trim())) {
    return "请输入邮件里的 6 位验证码";
  }
  return null;
}

/** What the code field keeps of a typed text: its first six ASCII digits. */
export function code_digits(text: string): string {
  return text.replace(/[^0-9]/g, "").slice(0, 6);
}

export function code_sent_notice(email: string): string {
  return `验证码已发到 ${email}，10 分钟内有效。没收到的话，看看垃圾邮件。`;
}

export function submit_label(mode: AccountMode, submitting: boolean): string {
  if (mode === "login") return submitting ? "登录中…" : "登录";
  if (mode === "register") return submitting ? "注册中…" : "注册并登录";
  return submitting ? "重置中…" : "重置密码并登录";
}

export function send_code_label(sending: boolean, countdown: number): string {
  if (sending) return "发送中…";
  if (countdown > 0) return `${countdown} 秒后重发`;
  return "获取验证码";
}

/** Rounds halves up (towards positive infinity). */
function round_half_up(x: number): number {
  return Math.floor(x + 0.5);
}

export function minutes_text(seconds: number): string {
  const minutes = seconds / 60;
  if (minutes === 0 || minutes >= 10) return String(round_half_up(minutes));
  return (round_half_up(minutes * 10) / 10).toFixed(1);
}

export function quota_seconds_text(used: number, limit: number): string {
  const usedPart = used > 0 && used < 60 ? `${Math.max(1, round_half_up(used))} 秒` : minutes_text(used);
  if (limit > 0) return `${usedPart} / ${minutes_text(limit)} 分钟`;
  return `${usedPart}${usedPart.endsWith("秒") ? "" : " 分钟"} · 不限`;
}

export function quota_count_text(used: number, limit: number): string {
  if (limit > 0) return `${grouped_number_text(used)} / ${grouped_number_text(limit)} 次`;
  return `${grouped_number_text(used)} 次 · 不限`;
}

export type QuotaLevel = "full" | "high" | "";

export function quota_share(used: number, limit: number): number {
  return limit > 0 ? Math.min(1, used / limit) : 0;
}

export function quota_level(share: number): QuotaLevel {
  if (share >= 1) return "full";
  if (share >= 0.8) return "high";
  return "";
}

export interface Overview {
  user?: { createdAt?: unknown };
  today?: { sttSeconds?: number; llmRequests?: number };
  limits?: { sttSeconds?: number; llmRequests?: number };
  services?: { stt?: boolean; llm?: boolean };
}

/** The note about builtin services the server does not offer, or null when both are offered. */
export function missing_services_note(services: Overview["services"]): string | null {
  if (!services || typeof services !== "object") return null;
  const sttMissing = services.stt !== true;
  const llmMissing = services.llm !== true;
  if (!sttMissing && !llmMissing) return null;
  const names = [sttMissing ? "语音识别" : "", llmMissing ? "润色和改写" : ""].filter(Boolean).join("和");
  const where = `${sttMissing ? "「语音识别」" : ""}${llmMissing ? "「大模型」" : ""}`;
  return `服务端暂未开通${names}，可以先在${where}里换成自己的服务。`;
}

/** The registration date as the zh-CN short date, or "" when the value is no time. */
export function registered_date(createdAt: unknown): string {
  if (typeof createdAt !== "number" && typeof createdAt !== "string") return "";
  const date = new Date(createdAt);
  if (Number.isNaN(date.getTime())) return "";
  return date.toLocaleDateString("zh-CN");
}

/** A number the server sent, or 0 for anything else. */
export function count_of(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) ? value : 0;
}
