import { page_for_save_error, type PageId } from "./navigation";
import type { SaveStatus } from "./settings_store";

export function SaveNotice(props: {
  status: SaveStatus;
  page: PageId;
  onNavigate: (page: PageId) => void;
  onRetry: () => void;
}) {
  const { status } = props;
  if (!status) return null;
  if (status.kind === "saved") {
    return (
      <div className="save-status saved" role="status">
        ✓ 已保存
      </div>
    );
  }
  const fix = page_for_save_error(status.text);
  return (
    <div className="save-status error" role="status">
      未保存：{status.text}
      {fix && fix !== props.page ? (
        <button type="button" className="link-btn" onClick={() => props.onNavigate(fix)}>
          去修改
        </button>
      ) : (
        <button type="button" className="link-btn" onClick={props.onRetry}>
          重试
        </button>
      )}
    </div>
  );
}
