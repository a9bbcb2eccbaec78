import { useState } from "react";
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { reset_bridge } from "../src/bridge";
import { use_event } from "../src/events";
import { FakeShell, settle } from "./fake_shell";
import { cleanup, render } from "./render";

describe("use_event", () => {
  let shell: FakeShell;
  let seen: string[];
  let bump: () => void;

  function Probe({ name }: { name: string }) {
    const [count, setCount] = useState(0);
    bump = () => setCount((c) => c + 1);
    use_event<string>(name, (event) => seen.push(`${event.payload}@${count}`));
    return null;
  }

  beforeEach(() => {
    shell = new FakeShell();
    seen = [];
  });
  afterEach(() => {
    cleanup();
    reset_bridge();
  });

  it("lets a handler registered once see the latest state", async () => {
    render(<Probe name="e" />);
    await settle();
    shell.emit("e", "a");
    act(() => bump());
    shell.emit("e", "b");
    expect(seen).toEqual(["a@0", "b@1"]);
  });

  it("stops listening when the component goes away", async () => {
    const view = render(<Probe name="e" />);
    await settle();
    view.unmount();
    await settle();
    shell.emit("e", "late");
    expect(seen).toEqual([]);
  });

  it("releases a subscription removed before its registration completed", async () => {
    const view = render(<Probe name="e" />);
    view.unmount();
    await settle();
    shell.emit("e", "late");
    expect(seen).toEqual([]);
  });

  it("moves to the new event when the name changes", async () => {
    const view = render(<Probe name="a" />);
    await settle();
    view.rerender(<Probe name="b" />);
    await settle();
    shell.emit("a", "old");
    shell.emit("b", "new");
    expect(seen).toEqual(["new@0"]);
  });
});
