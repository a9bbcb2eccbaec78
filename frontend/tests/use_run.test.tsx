import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { type RunHolder, use_run } from "../src/use_run";
import { settle } from "./fake_shell";
import { cleanup, render } from "./render";

interface Deferred {
  promise: Promise<string>;
  resolve: (value: string) => void;
  reject: (reason: unknown) => void;
}

function deferred(): Deferred {
  let resolve!: (value: string) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<string>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

describe("use_run", () => {
  let holder: RunHolder<string>;
  function Probe({ inputs }: { inputs: string }) {
    holder = use_run<string>(inputs);
    return null;
  }
  let view: ReturnType<typeof render>;

  beforeEach(() => {
    view = render(<Probe inputs='{"url":"a"}' />);
  });
  afterEach(cleanup);

  it("starts with nothing to show", () => {
    expect(holder.run).toBeUndefined();
    expect(holder.pending).toBe(false);
  });

  it.each([
    ["a value", (d: Deferred) => d.resolve("识别结果"), { status: "ok", value: "识别结果" }],
    ["a message", (d: Deferred) => d.reject("连接失败"), { status: "error", error: "连接失败" }],
    ["an error object", (d: Deferred) => d.reject(new Error("boom")), { status: "error", error: "boom" }],
  ])("shows %s once the task answers", async (_what, answer, expected) => {
    const task = deferred();
    act(() => holder.start(() => task.promise));
    await settle();
    expect(holder.run).toEqual({ status: "pending" });
    expect(holder.pending).toBe(true);
    answer(task);
    await settle();
    expect(holder.run).toEqual(expected);
    expect(holder.pending).toBe(false);
  });

  it("treats a task that throws at once as a failure", async () => {
    act(() =>
      holder.start(() => {
        throw new Error("no address");
      }),
    );
    await settle();
    expect(holder.run).toEqual({ status: "error", error: "no address" });
  });

  it.each([
    ["the first answers last", ["second", "first"]],
    ["the first answers first", ["first", "second"]],
  ])("shows only the latest start when %s", async (_what, order) => {
    const tasks: Record<string, Deferred> = { first: deferred(), second: deferred() };
    act(() => holder.start(() => tasks.first.promise));
    act(() => holder.start(() => tasks.second.promise));
    for (const name of order) {
      tasks[name].resolve(name);
      await settle();
    }
    expect(holder.run).toEqual({ status: "ok", value: "second" });
  });

  it("clears the outcome and drops the late answer when the inputs change", async () => {
    const task = deferred();
    act(() => holder.start(() => task.promise));
    await settle();
    view.rerender(<Probe inputs='{"url":"b"}' />);
    expect(holder.run).toBeUndefined();
    task.resolve("stale");
    await settle();
    expect(holder.run).toBeUndefined();
  });

  it("keeps the outcome while the inputs stay the same", async () => {
    act(() => holder.start(() => Promise.resolve("done")));
    await settle();
    view.rerender(<Probe inputs='{"url":"a"}' />);
    expect(holder.run).toEqual({ status: "ok", value: "done" });
  });

  it("fail shows its message and drops a running test", async () => {
    const task = deferred();
    act(() => holder.start(() => task.promise));
    act(() => holder.fail("没有填写服务地址"));
    await settle();
    expect(holder.run).toEqual({ status: "error", error: "没有填写服务地址" });
    task.resolve("late");
    await settle();
    expect(holder.run).toEqual({ status: "error", error: "没有填写服务地址" });
  });
});
