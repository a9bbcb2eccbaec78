import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { InputPage } from "../../src/pages/InputPage";
import type { LevelReport, MicTest, Settings } from "../../src/types";
import { FakeShell, settle } from "../fake_shell";
import { cleanup, render } from "../render";
import { settings } from "./fixtures";
import { button, Host, SettingsHolder } from "./host";

let shell: FakeShell;
let holder: SettingsHolder;

function show(change: (s: Settings) => void = () => {}) {
  const s = settings();
  change(s);
  holder = new SettingsHolder(s);
  return render(<Host holder={holder}>{(st, update) => <InputPage settings={st} update={update} />}</Host>);
}

function mic(device: string, level: Partial<LevelReport>, error: string | null = null): MicTest {
  return {
    device,
    level: { peakDb: -20, loudestDb: -30, floorDb: -60, digitalSilence: false, clipped: false, hasVoice: false, ...level },
    error,
  };
}

function field(container: HTMLElement, label: string): HTMLElement {
  const found = [...container.querySelectorAll<HTMLElement>(".field")].find(
    (f) => f.querySelector(".field-label")?.textContent === label,
  );
  if (!found) throw new Error(`no field ${label}`);
  return found;
}

beforeEach(() => {
  shell = new FakeShell();
});
afterEach(cleanup);

describe("input page", () => {
  it("lists the devices and keeps a stored one that is gone", async () => {
    const { container } = show((s) => void (s.general.inputDevice = "Old USB"));
    expect(shell.commands().sort()).toEqual(["get_autostart", "list_input_devices"]);
    shell.resolve("list_input_devices", ["Pipe A", "Pipe B"]);
    await settle();
    const mic = field(container, "麦克风");
    expect(mic.querySelector(".dropdown-value")!.textContent).toBe("Old USB（未连接）");
    act(() => mic.querySelector<HTMLButtonElement>(".dropdown-button")!.click());
    const options = [...mic.querySelectorAll(".dropdown-option")].map((o) => o.textContent);
    expect(options).toEqual(["系统默认", "Pipe A", "Pipe B", "Old USB（未连接）"]);
  });

  it("tests every microphone, orders them and switches with 使用", async () => {
    const { container } = show((s) => void (s.general.inputDevice = "B"));
    act(() => button(container, "测试全部麦克风").click());
    expect(button(container, "请一直说话…").disabled).toBe(true);
    expect(button(container, "只测当前").disabled).toBe(true);
    shell.resolve("test_all_microphones", [
      mic("B", { loudestDb: -10, floorDb: -15 }),
      mic("C", { hasVoice: true, loudestDb: -30, floorDb: -50 }),
      mic("A", { hasVoice: true, loudestDb: -20, floorDb: -60, peakDb: -18.5 }),
      mic("Gone", { peakDb: -120, loudestDb: -120, floorDb: -120, digitalSilence: true }, "打开麦克风失败：设备已移除"),
    ]);
    await settle();
    const rows = [...container.querySelectorAll<HTMLElement>(".mic-row")];
    expect(rows.map((r) => r.querySelector(".mic-device")!.textContent)).toEqual(["A", "C", "B", "Gone"]);
    expect(rows[0].className).toBe("mic-row ok best");
    expect(rows[0].textContent).toContain("推荐");
    expect(rows[0].querySelector(".mic-verdict")!.textContent).toBe("有人声 · -19 dB");
    expect(rows[2].textContent).toContain("当前");
    expect(button(rows[2], "已选").disabled).toBe(true);
    expect(rows[3].querySelector(".mic-verdict")!.textContent).toBe("打不开");
    expect(button(rows[3], "使用").disabled).toBe(true);
    act(() => button(rows[0], "使用").click());
    expect(holder.current.general.inputDevice).toBe("A");
    expect(shell.commands().filter((c) => c.startsWith("test_"))).toEqual(["test_all_microphones"]);
  });

  it("no voice anywhere shows the tip; an empty answer shows no device", async () => {
    const { container } = show();
    act(() => button(container, "测试全部麦克风").click());
    shell.resolve("test_all_microphones", [mic("A", { digitalSilence: true })]);
    await settle();
    expect(container.textContent).toContain("都没录到人声：测试时请一直说话；远程控制时需开启麦克风转发。");
    act(() => button(container, "测试全部麦克风").click());
    shell.resolve("test_all_microphones", []);
    await settle();
    expect(container.textContent).toContain("没有找到任何录音设备");
    expect(container.textContent).not.toContain("都没录到人声");
  });

  it("tests the current device and shows a vanished device's failure", async () => {
    const { container } = show((s) => void (s.general.inputDevice = "Pipe A"));
    act(() => button(container, "只测当前").click());
    expect(shell.last("test_microphone").args).toEqual({ device: "Pipe A" });
    expect(button(container, "录音中…").disabled).toBe(true);
    shell.reject("test_microphone", "启动录音失败：设备不见了");
    await settle();
    expect(container.querySelector(".result-error")!.textContent).toBe("启动录音失败：设备不见了");
    expect(button(container, "只测当前").disabled).toBe(false);
    act(() => button(container, "只测当前").click());
    shell.resolve("test_microphone", mic("Pipe A", { hasVoice: true, peakDb: -18 }));
    await settle();
    expect(container.querySelector(".result-ok")!.textContent).toBe("「Pipe A」有人声 · -18 dB");
  });

  it("autostart: a refusal keeps the switch and shows the reason as the hint", async () => {
    const { container } = show();
    shell.resolve("get_autostart", false);
    await settle();
    const start = field(container, "开机启动");
    act(() => start.querySelector<HTMLButtonElement>('[role="switch"]')!.click());
    expect(shell.last("set_autostart").args).toEqual({ enabled: true });
    shell.reject("set_autostart", "写不了自启动文件");
    await settle();
    expect(start.querySelector('[role="switch"]')!.getAttribute("aria-checked")).toBe("false");
    expect(start.querySelector(".field-hint")!.textContent).toBe("写不了自启动文件");
  });

  const UPLOAD_LIMIT = "同步转写单次最多约 13 分钟（文件上限 25MB），到时自动结束";
  it.each([
    ["a streaming channel: no hint", { provider: "builtin" }, null],
    ["a whole-segment channel: the 13-minute hint", { provider: "groq" }, UPLOAD_LIMIT],
    ["the builtin service under a mode of no name, which uploads: the 13-minute hint", { provider: "builtin", protocol: "" }, UPLOAD_LIMIT],
  ])("longest recording with %s", (_what, stt, hint) => {
    const { container } = show((s) => void Object.assign(s.stt, stt));
    expect(field(container, "最长录音").querySelector(".field-hint")?.textContent ?? null).toBe(hint);
  });

  // A stored text that names no value keeps its place in the file; the hint says what the
  // program does with it.
  it.each([
    ["方式", (s: Settings) => void (s.insert.method = "keys"), "写入剪贴板后发送 Ctrl+V，速度快，兼容性最好"],
    ["应用方式", (s: Settings) => void (s.insert.applyMode = ""), "识别和润色完成后直接输入到光标处"],
  ])("%s under a text of no name shows the hint of what the program does", (label, store, hint) => {
    const { container } = show(store);
    expect(field(container, label).querySelector(".field-hint")!.textContent).toBe(hint);
  });
});
