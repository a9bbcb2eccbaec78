// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { request_first_settings, take_first_settings } from "../src/shell/first_settings";
import { FakeShell } from "./fake_shell";
import { full_settings } from "./settings_fixture";

const flush = async () => {
  for (let i = 0; i < 5; i += 1) await Promise.resolve();
};

describe("the main page's first settings request", () => {
  afterEach(() => void take_first_settings());

  it("is sent once, whoever asks, and the store's first load takes it", async () => {
    const shell = new FakeShell();
    const loaded = vi.fn();
    request_first_settings();
    request_first_settings(loaded);
    expect(shell.commands()).toEqual(["get_settings"]);

    const taken = take_first_settings();
    expect(take_first_settings()).toBeUndefined();
    shell.resolve("get_settings", full_settings());
    await expect(taken).resolves.toEqual(full_settings());
    await flush();
    expect(loaded).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["a refusal", (shell: FakeShell) => shell.reject("get_settings", "读取失败")],
    ["an answer without settings", (shell: FakeShell) => shell.resolve("get_settings", null)],
  ])("lets nothing through after %s", async (_, answer) => {
    const shell = new FakeShell();
    const loaded = vi.fn();
    request_first_settings();
    request_first_settings(loaded);
    answer(shell);
    await flush();
    expect(loaded).not.toHaveBeenCalled();
  });
});
