import { llm_provider } from "../choices";
import type { AccountStatus, Settings } from "../types";

export const SAMPLE_TEXT = "嗯那个我们明天下午三点开会吧，呃不对是四点，然后记得带上那个季度报表";

const NOTE_DEFAULT =
  "关闭时听写直接输入识别原文；改写不受影响，始终要用大模型。也可以在「应用规则」里按程序单独开关。";

/** Whether the configured language model can polish now. */
export function llm_usable(settings: Settings, account: AccountStatus): boolean {
  const llm = settings.llm;
  switch (llm_provider(llm.provider)) {
    case "builtin":
      return account.loggedIn && account.services?.llm !== false;
    case "custom":
      return llm.baseUrl.trim() !== "" && llm.model.trim() !== "";
  }
}

/** The note under the polishing switch. */
export function polish_note(settings: Settings, account: AccountStatus): string {
  const llm = settings.llm;
  if (!llm.enabled || llm_usable(settings, account)) return NOTE_DEFAULT;
  if (llm_provider(llm.provider) === "builtin") {
    return account.loggedIn
      ? "服务端暂未开通润色，现在直接输入识别原文；可以先在下面改用自己的服务。"
      : "用的是内置服务，登录后才会润色，现在直接输入识别原文。";
  }
  return "还没填服务地址和模型，开了也不会润色。";
}

/** The inputs the rewrite test depends on, as the key of its test state. */
export function llm_test_key(settings: Settings, account: AccountStatus): string {
  const llm = settings.llm;
  return JSON.stringify([
    llm.provider,
    account.loggedIn,
    llm.baseUrl,
    llm.apiKey,
    llm.model,
    llm.temperature,
    llm.extraBody,
    llm.dictationPrompt,
  ]);
}

/** Prompt fields start open when the user has written either prompt. */
export function prompts_open_at_start(settings: Settings): boolean {
  return settings.llm.dictationPrompt !== "" || settings.llm.commandPrompt !== "";
}
