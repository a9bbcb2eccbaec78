export type PageId = "history" | "account" | "stt" | "llm" | "input" | "appearance" | "rules" | "logs";

export interface NavEntry {
  id: PageId;
  label: string;
  /** The heading shown above the entry that opens a group. */
  group?: string;
}

/** The sidebar's entries in their order. */
export const NAVIGATION: readonly NavEntry[] = [
  { id: "history", label: "历史记录" },
  { id: "account", label: "账号", group: "设置" },
  { id: "stt", label: "语音识别" },
  { id: "llm", label: "大模型" },
  { id: "input", label: "快捷键与输入" },
  { id: "appearance", label: "外观与动画" },
  { id: "rules", label: "应用规则" },
  { id: "logs", label: "日志", group: "其他" },
];

export const FIRST_PAGE: PageId = "history";

/** The page where the user can fix what a refused save names, if any. */
export function page_for_save_error(text: string): PageId | undefined {
  if (text.includes("快捷键")) return "input";
  if (text.includes("额外请求参数")) return "llm";
  return undefined;
}
