// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  NO_SHELL_TEXT,
  invoke,
  listen,
  platform,
  release,
  reset_bridge,
  set_transport,
  set_window_theme,
  window_label,
} from "../src/bridge";
import { FakeShell, settle } from "./fake_shell";

afterEach(() => {
  reset_bridge();
  delete window.webkit;
  delete window.__vornask;
});

describe("invoke", () => {
  let shell: FakeShell;
  beforeEach(() => {
    shell = new FakeShell();
  });

  it("posts the command with a fresh id each time", () => {
    void invoke("get_settings");
    void invoke("delete_history", { id: 3 });
    const [first, second] = shell.posted;
    expect(first.raw).toBe(`{"id":${first.id},"cmd":"get_settings","args":{}}`);
    expect(second.args).toEqual({ id: 3 });
    expect(second.id).not.toBe(first.id);
  });

  it.each([
    ["a record", true, '{"version":"0.1.0","elevated":false}', { version: "0.1.0", elevated: false }],
    ["null", true, "null", null],
    ["an empty text as no result", true, "", null],
    ["a number", true, "60", 60],
  ])("resolves with %s", async (_what, ok, json, expected) => {
    const result = invoke("x");
    window.__vornaskResolve!(shell.last("x").id, ok, json);
    await expect(result).resolves.toEqual(expected);
  });

  it.each([
    ["a JSON string as the message itself", '"保存设置失败：磁盘已满"', "保存设置失败：磁盘已满"],
    ["a message that is not JSON as it came", "unknown command foo", "unknown command foo"],
    ["a JSON non-string as its text", '{"code":1}', '{"code":1}'],
  ])("rejects with %s", async (_what, json, expected) => {
    const result = invoke("x");
    window.__vornaskResolve!(shell.last("x").id, false, json);
    await expect(result).rejects.toBe(expected);
  });

  it("rejects an answer that is not JSON instead of resolving with garbage", async () => {
    const result = invoke("x");
    window.__vornaskResolve!(shell.last("x").id, true, "{broken");
    await expect(result).rejects.toMatch(/无法读取/);
  });

  it("settles each promise by its own id whatever the order of answers", async () => {
    const a = invoke("a");
    const b = invoke("b");
    shell.resolve("b", "B");
    shell.resolve("a", "A");
    await expect(Promise.all([a, b])).resolves.toEqual(["A", "B"]);
  });

  it("ignores a second answer and answers for unknown ids", async () => {
    const result = invoke("x");
    const { id } = shell.last("x");
    window.__vornaskResolve!(id, true, '"first"');
    window.__vornaskResolve!(id, false, '"second"');
    window.__vornaskResolve!(id + 100, true, "1");
    await expect(result).resolves.toBe("first");
  });

  it("delivers events emitted by a command before its answer", async () => {
    const order: string[] = [];
    await listen("history-updated", () => order.push("event"));
    const result = invoke("save_settings", { settings: {} }).then(() => order.push("answer"));
    shell.emit("history-updated");
    shell.emit("settings-updated", {});
    shell.resolve("save_settings", null);
    await result;
    expect(order).toEqual(["event", "answer"]);
  });
});

describe("transports", () => {
  it("rejects with a readable text when no shell is there", async () => {
    reset_bridge();
    await expect(invoke("get_settings")).rejects.toBe(NO_SHELL_TEXT);
  });

  it("rejects when posting throws", async () => {
    reset_bridge();
    set_transport(() => {
      throw new Error("handler gone");
    });
    await expect(invoke("get_settings")).rejects.toBe("handler gone");
  });

  it("posts through the WebKit message handler when nothing is injected", async () => {
    reset_bridge();
    const postMessage = vi.fn();
    window.webkit = { messageHandlers: { vornask: { postMessage } } };
    const result = invoke("app_info");
    expect(postMessage).toHaveBeenCalledTimes(1);
    const sent = JSON.parse(postMessage.mock.calls[0][0] as string);
    expect(sent).toMatchObject({ cmd: "app_info", args: {} });
    window.__vornaskResolve!(sent.id, true, '{"version":"0.1.0"}');
    await expect(result).resolves.toEqual({ version: "0.1.0" });
  });

  it.each([
    ["light", "light"],
    ["dark", "dark"],
    ["the desktop's choice", null],
  ] as const)("asks the shell for the %s window theme", async (_what, theme) => {
    const shell = new FakeShell();
    const result = set_window_theme(theme);
    expect(shell.last("__set_theme").raw).toBe(
      `{"id":${shell.last("__set_theme").id},"cmd":"__set_theme","args":{"theme":${JSON.stringify(theme)}}}`,
    );
    shell.resolve("__set_theme", null);
    await expect(result).resolves.toBeNull();
  });
});

describe("listen", () => {
  let shell: FakeShell;
  beforeEach(() => {
    shell = new FakeShell();
  });

  it.each([
    ["a record", '{"phase":"recording"}', { phase: "recording" }],
    ["a text", '"你好"', "你好"],
    ["a number", "0.5", 0.5],
    ["no payload", "null", null],
    ["an empty payload", "", null],
  ])("hands %s to the handler as payload", async (_what, json, payload) => {
    const handler = vi.fn();
    await listen("hud-state", handler);
    window.__vornaskEvent!("hud-state", json);
    expect(handler).toHaveBeenCalledExactlyOnceWith({ payload });
  });

  it("drops a payload that is not JSON", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const handler = vi.fn();
    await listen("hud-state", handler);
    window.__vornaskEvent!("hud-state", "{oops");
    expect(handler).not.toHaveBeenCalled();
    expect(error).toHaveBeenCalled();
  });

  it("calls every handler of the event, and only those", async () => {
    const calls: string[] = [];
    await listen("hud-transcript", () => calls.push("a1"));
    await listen("hud-transcript", () => calls.push("a2"));
    await listen("hud-hidden", () => calls.push("b"));
    shell.emit("hud-transcript");
    expect(calls).toEqual(["a1", "a2"]);
    window.__vornaskEvent!("nobody-listens", "null");
    expect(calls).toEqual(["a1", "a2"]);
  });

  it("keeps delivering to the others when a handler throws", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const second = vi.fn();
    await listen("hud-state", () => {
      throw new Error("broken handler");
    });
    await listen("hud-state", second);
    shell.emit("hud-state", 1);
    expect(second).toHaveBeenCalledOnce();
  });

  it("stops one handler on unlisten, and unlisten twice is harmless", async () => {
    const kept = vi.fn();
    const dropped = vi.fn();
    await listen("hud-state", kept);
    const unlisten = await listen("hud-state", dropped);
    unlisten();
    unlisten();
    shell.emit("hud-state");
    expect(dropped).not.toHaveBeenCalled();
    expect(kept).toHaveBeenCalledOnce();
  });

  it("does not disturb a delivery when a handler unlistens another", async () => {
    const later = vi.fn();
    let unlistenLater: () => void = () => {};
    await listen("hud-state", () => unlistenLater());
    unlistenLater = await listen("hud-state", later);
    shell.emit("hud-state");
    expect(later).toHaveBeenCalledOnce();
    shell.emit("hud-state");
    expect(later).toHaveBeenCalledOnce();
  });

  it("releases a subscription whose registration had not completed yet", async () => {
    const handler = vi.fn();
    release(listen("hud-state", handler));
    await settle();
    shell.emit("hud-state");
    expect(handler).not.toHaveBeenCalled();
  });
});

describe("window facts", () => {
  it.each([
    [{ label: "hud", platform: "linux" }, "hud", "linux"],
    [{ label: "main" }, "main", ""],
    [undefined, "", ""],
  ])("reads %j", (info, label, name) => {
    window.__vornask = info;
    expect(window_label()).toBe(label);
    expect(platform()).toBe(name);
  });
});
