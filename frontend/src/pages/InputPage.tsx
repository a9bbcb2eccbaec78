import { useEffect, useState } from "react";
import { api } from "../api";
import { error_text } from "../errors";
import {
  APPLY_MODES,
  apply_mode,
  type ApplyMode,
  INSERT_METHODS,
  insert_method,
  type InsertMethod,
  options_of,
  speech_protocol,
} from "../choices";
import { HotkeyRecorder } from "../hotkeys/HotkeyRecorder";
import type { SettingsPageProps } from "../shell/page_props";
import { Dropdown, Field, NumberInput, Section, Toggle } from "../widgets";
import { effective_protocol } from "./channels";
import { device_options } from "./mic_logic";
import { MicTestPanel } from "./MicTestPanel";
import "./input.css";

export type InputPageProps = SettingsPageProps;

const APPLY_MODE_TEXTS: Record<ApplyMode, { label: string; hint: string }> = {
  auto: { label: "直接应用（默认）", hint: "识别和润色完成后直接输入到光标处" },
  confirm: {
    label: "点击应用（先确认，可修改）",
    hint: "润色结果先显示在半透明悬浮框里，可以直接修改，点“应用”（Enter）后输入到原来的程序，Esc 放弃",
  },
};
const APPLY_MODE_OPTIONS = options_of(APPLY_MODES, APPLY_MODE_TEXTS);

const METHOD_TEXTS: Record<InsertMethod, { label: string; hint: string }> = {
  paste: { label: "粘贴", hint: "写入剪贴板后发送 Ctrl+V，速度快，兼容性最好" },
  type: { label: "模拟键入", hint: "逐字模拟键入，不碰剪贴板；换行会发送回车" },
};
const METHOD_OPTIONS = options_of(INSERT_METHODS, METHOD_TEXTS);

export function InputPage({ settings, update }: InputPageProps) {
  const [devices, setDevices] = useState<string[]>([]);
  const [autostart, setAutostart] = useState(false);
  const [autostartError, setAutostartError] = useState("");
  const { hotkeys, insert, general } = settings;

  function loadDevices(alive: () => boolean) {
    api.listInputDevices().then(
      (list) => {
        if (alive() && Array.isArray(list)) setDevices(list.filter((d) => typeof d === "string"));
      },
      () => {},
    );
  }

  useEffect(() => {
    let shown = true;
    loadDevices(() => shown);
    api.getAutostart().then(
      (on) => {
        if (shown) setAutostart(on === true);
      },
      () => {},
    );
    return () => {
      shown = false;
    };
  }, []);

  function switchAutostart(on: boolean) {
    setAutostartError("");
    api.setAutostart(on).then(
      () => setAutostart(on),
      (reason) => setAutostartError(error_text(reason)),
    );
  }

  const http = speech_protocol(effective_protocol(settings.stt, settings.stt.provider)) === "http";
  return (
    <div className="page">
      <div className="page-head">
        <h1>快捷键与输入</h1>
        <p className="muted">
          点“修改”后直接按下想要的键，松开即完成，Esc 取消。可以用单个修饰键按住说话（如右 Alt、右 Ctrl），也可以用组合键（如 Ctrl+Shift+Space）或 F1–F24、CapsLock 这类平时少用的键；字母、数字、方向键等打字用的键要配合修饰键。单独用修饰键时，按住期间按了别的键会被识别为普通组合键，不影响原有快捷键。
        </p>
      </div>
      <Section title="快捷键">
        <Field label="听写" hint="说话 → 识别 → 润色 → 输入">
          <HotkeyRecorder value={hotkeys.dictation} onChange={(v: string) => update((s) => void (s.hotkeys.dictation = v))} />
        </Field>
        <Field label="改写" hint="有选中文字时按语音指令改写它，否则按指令生成内容">
          <HotkeyRecorder value={hotkeys.command} onChange={(v: string) => update((s) => void (s.hotkeys.command = v))} />
        </Field>
        <Field label="单击锁定" hint="快速按一下开始录音，再按一下结束，适合长段口述">
          <Toggle checked={hotkeys.tapToLock} onChange={(on) => update((s) => void (s.hotkeys.tapToLock = on))} />
        </Field>
        <Field label="Esc 取消" hint="录音或处理中按 Esc 放弃本次输入">
          <Toggle checked={hotkeys.escCancel} onChange={(on) => update((s) => void (s.hotkeys.escCancel = on))} />
        </Field>
      </Section>
      <Section title="输入方式">
        <Field label="应用方式" hint={APPLY_MODE_TEXTS[apply_mode(insert.applyMode)].hint}>
          <Dropdown
            value={insert.applyMode}
            options={APPLY_MODE_OPTIONS}
            onChange={(v) => update((s) => void (s.insert.applyMode = v))}
          />
        </Field>
        <Field label="方式" hint={METHOD_TEXTS[insert_method(insert.method)].hint}>
          <Dropdown
            value={insert.method}
            options={METHOD_OPTIONS}
            onChange={(v) => update((s) => void (s.insert.method = v))}
          />
        </Field>
        <Field label="恢复剪贴板" hint="粘贴后恢复原来的剪贴板内容（包括图片和文件），且不进入剪贴板历史">
          <Toggle
            checked={insert.restoreClipboard}
            onChange={(on) => update((s) => void (s.insert.restoreClipboard = on))}
          />
        </Field>
        <Field label="恢复延迟" hint="个别程序读取剪贴板较慢，粘出旧内容时调大">
          <NumberInput
            value={insert.restoreDelayMs}
            min={100}
            max={3000}
            step={50}
            suffix="毫秒"
            onChange={(n) => update((s) => void (s.insert.restoreDelayMs = n))}
          />
        </Field>
      </Section>
      <Section title="录音">
        <Field label="麦克风">
          <div className="input-group">
            <Dropdown
              value={general.inputDevice}
              options={device_options(devices, general.inputDevice)}
              onChange={(v) => update((s) => void (s.general.inputDevice = v))}
            />
            <button type="button" className="btn btn-ghost" onClick={() => loadDevices(() => true)}>
              刷新
            </button>
          </div>
        </Field>
        <Field label="测试" hint="测试时一直说话，点“使用”立即切换">
          <MicTestPanel device={general.inputDevice} onSelect={(d) => update((s) => void (s.general.inputDevice = d))} />
        </Field>
        <Field label="提示音">
          <Toggle checked={general.sounds} onChange={(on) => update((s) => void (s.general.sounds = on))} />
        </Field>
        <Field label="最长录音" hint={http ? "同步转写单次最多约 13 分钟（文件上限 25MB），到时自动结束" : undefined}>
          <NumberInput
            value={general.maxRecordSecs}
            min={10}
            max={1800}
            step={1}
            suffix="秒"
            onChange={(n) => update((s) => void (s.general.maxRecordSecs = n))}
          />
        </Field>
        <Field label="最短录音" hint="短于此时长视为误触，直接丢弃">
          <NumberInput
            value={general.minRecordMs}
            min={0}
            max={3000}
            step={50}
            suffix="毫秒"
            onChange={(n) => update((s) => void (s.general.minRecordMs = n))}
          />
        </Field>
      </Section>
      <Section title="启动">
        <Field label="开机启动" hint={autostartError || "立即生效，启动后只在托盘显示"}>
          <Toggle checked={autostart} onChange={switchAutostart} />
        </Field>
      </Section>
    </div>
  );
}
