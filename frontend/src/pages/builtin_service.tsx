import { useEffect } from "react";
import { api } from "../api";
import type { PageId } from "../shell/navigation";
import type { AccountStatus } from "../types";

/**
 * Asks the account server once for its rules. The program refreshes the builtin-service flags
 * from the reply and announces a change with "account-updated", which reaches the page through
 * the shell; the reply itself and any failure are of no use here.
 */
export function use_refresh_service_flags(): void {
  useEffect(() => {
    api.accountRules().catch(() => {});
  }, []);
}

export function BuiltinServiceNote(props: {
  account: AccountStatus;
  onNavigate: (page: PageId) => void;
  service: "stt" | "llm";
}) {
  const { account, service } = props;
  if (!account.loggedIn) {
    return (
      <div className="builtin-login">
        <button type="button" className="btn btn-primary btn-small" onClick={() => props.onNavigate("account")}>
          登录免费使用
        </button>
      </div>
    );
  }
  if (account.services?.[service] !== false) return null;
  return (
    <p className="builtin-note">
      服务端暂未开通{service === "stt" ? "语音识别" : "润色和改写"}，可以先用自己的服务
    </p>
  );
}
