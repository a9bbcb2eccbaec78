import { describe, expect, it } from "vitest";
import {
  active_model,
  channel_problem,
  channel_subline,
  effective_protocol,
  preset_of,
  set_channel_protocol,
  stt_test_key,
} from "../../src/pages/channels";
import { settings } from "./fixtures";

describe("speech channels", () => {
  it("falls back to the builtin row for an unknown id", () => {
    expect(preset_of("nope").id).toBe("builtin");
  });

  it.each([
    ["builtin", { protocol: "weird" }, undefined, "weird"],
    ["custom", {}, "", "http"],
    ["custom", {}, "http", "http"],
    ["custom", {}, "stream", "stream"],
    ["groq", {}, "stream", "http"],
  ])("effective mode of %s", (id, top, customProtocol, expected) => {
    const stt = { ...settings().stt, ...top };
    if (customProtocol !== undefined) stt.channels.custom = { baseUrl: "", apiKey: "", model: "", protocol: customProtocol };
    expect(effective_protocol(stt, id)).toBe(expected);
  });

  it("writing a mode creates a custom entry with empty fields and leaves builtin's in stt.protocol", () => {
    const stt = settings().stt;
    set_channel_protocol(stt, "custom", "stream");
    expect(stt.channels.custom).toEqual({ baseUrl: "", apiKey: "", model: "", protocol: "stream" });
    set_channel_protocol(stt, "builtin", "http");
    expect(stt.protocol).toBe("http");
    expect(stt.channels.builtin).toBeUndefined();
  });

  it.each([
    ["builtin", false, {}, "还没登录 Vornask 账号"],
    ["builtin", true, {}, null],
    ["siliconflow", true, { apiKey: "  " }, "还没填 API Key"],
    ["siliconflow", true, { apiKey: "sk" }, null],
    ["custom", true, { baseUrl: " " }, "还没填服务地址"],
    ["custom", true, { baseUrl: "http://x/v1" }, null],
  ])("problem of %s (logged in %s)", (id, loggedIn, entry, expected) => {
    const stt = settings().stt;
    stt.channels[id] = { baseUrl: "", apiKey: "", model: "", protocol: "", ...entry };
    expect(channel_problem(stt, id, loggedIn)).toBe(expected);
  });

  it.each([
    ["builtin in use, logged out", "builtin", "builtin", false, "登录免费使用 · 支持实时流式", true],
    ["builtin not in use, logged out", "groq", "builtin", false, "登录免费使用 · 支持实时流式", false],
    ["key missing in use", "siliconflow", "siliconflow", true, "还没填 API Key，展开填写后才能识别", true],
    ["key missing not in use", "builtin", "siliconflow", true, "SenseVoice · 国内访问快 · 中文效果好", false],
  ])("subline: %s", (_what, provider, id, loggedIn, text, warn) => {
    const stt = { ...settings().stt, provider };
    expect(channel_subline(stt, preset_of(id), loggedIn)).toEqual({ text, warn });
  });

  it("the test key changes with the card's inputs and the login, not with language or timeout", () => {
    const stt = settings().stt;
    const base = stt_test_key(stt, "siliconflow", true);
    expect(stt_test_key({ ...stt, language: "en", timeoutSecs: 99, hotwords: "x" }, "siliconflow", true)).toBe(base);
    expect(stt_test_key(stt, "siliconflow", false)).not.toBe(base);
    const keyed = settings().stt;
    keyed.channels.siliconflow.apiKey = "sk";
    expect(stt_test_key(keyed, "siliconflow", true)).not.toBe(base);
  });

  it("an empty model marks the default model's chip", () => {
    expect(active_model(preset_of("groq"), "")).toBe("whisper-large-v3-turbo");
    expect(active_model(preset_of("groq"), "whisper-large-v3")).toBe("whisper-large-v3");
  });
});
