// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from "vitest";
import { api } from "../src/api";
import { API_CALLS as cases } from "./api_calls";
import { FakeShell } from "./fake_shell";

describe("api", () => {
  let shell: FakeShell;
  beforeEach(() => {
    shell = new FakeShell();
  });

  it("covers every wrapper, each posting a command of its own", () => {
    expect(new Set(cases.map(([name]) => name))).toEqual(new Set(Object.keys(api)));
    expect(new Set(cases.map(([, , cmd]) => cmd)).size).toBe(Object.keys(api).length);
  });

  it.each(cases)("%s posts %s with %s", async (_name, call, cmd, args) => {
    const result = call();
    expect(shell.posted).toHaveLength(1);
    const [posted] = shell.posted;
    expect(posted.cmd).toBe(cmd);
    // the raw text, so that key order and absent keys are checked too
    expect(posted.raw).toBe(`{"id":${posted.id},"cmd":"${cmd}","args":${args}}`);
    const answer = { any: ["value", 1, null] };
    shell.resolve(cmd, answer);
    await expect(result).resolves.toEqual(answer);
  });

  it("hands the command's failure text through unchanged", async () => {
    const result = api.deleteHistory(1);
    shell.reject("delete_history", "invalid args `id` for command `delete_history`: invalid type");
    await expect(result).rejects.toBe("invalid args `id` for command `delete_history`: invalid type");
  });
});
