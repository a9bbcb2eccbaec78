import type { AccountStatus } from "../types";

export interface AccountPageProps {
  account: AccountStatus;
}

// Stands in for the page until it is built: the shell already hands it its state.
export function AccountPage(_props: AccountPageProps) {
  return (
    <div className="page">
      <div className="page-head">
        <h1>账号</h1>
        <p className="muted">这一页还在制作中。</p>
      </div>
    </div>
  );
}
