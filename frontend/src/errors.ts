/** Any rejection reason as the text a page shows. */
export function error_text(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  try {
    const json = JSON.stringify(reason);
    if (json !== undefined) return json;
  } catch {
    // a value JSON cannot hold (a cycle, a big integer) still needs some text
  }
  return String(reason);
}

export interface ErrorHint {
  pattern: RegExp;
  hint: string;
}

/** Advice for a failed connection test; the first matching row wins. */
export const ERROR_HINTS: readonly ErrorHint[] = [
  {
    pattern: /不支持实时流式|没有开启实时流式/,
    hint: "把方式切换成「同步转写」，或者确认服务地址是否正确",
  },
  {
    pattern: /\b401\b|Key 无效|unauthorized|invalid.{0,10}key/i,
    hint: "检查 API Key 是否填对，注意不要带多余的空格",
  },
  {
    pattern: /\b403\b|权限|forbidden/i,
    hint: "这个 Key 没有对应的权限，换一个有权限的 Key，或到服务商后台开通",
  },
  {
    pattern: /\b404\b|not found/i,
    hint: "接口地址可能不对，一般填到 /v1 为止",
  },
  {
    pattern: /\b429\b|rate limit|too many|quota|余额/i,
    hint: "请求太频繁或额度用完了，稍后再试，或检查账户余额",
  },
  {
    pattern: /超时|timed? ?out/i,
    hint: "网络慢或服务没有响应：检查网络和代理，或把超时调大",
  },
  {
    pattern: /证书|certificate|tls|ssl/i,
    hint: "证书校验失败：自签证书需要导入到系统的受信任根证书里",
  },
  {
    pattern: /连接不上|连接失败|connect|dns|resolve|refused/i,
    hint: "连不上服务：检查地址、端口和网络，确认服务已经启动",
  },
  {
    pattern: /\b5\d\d\b/,
    hint: "服务端出错了，稍后再试，或联系服务提供方",
  },
];

/** The advice for an error text, or undefined when no row matches. */
export function error_hint(text: string): string | undefined {
  return ERROR_HINTS.find((row) => row.pattern.test(text))?.hint;
}
