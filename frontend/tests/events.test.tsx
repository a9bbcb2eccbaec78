import { useState } from "react";
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { reset_bridge } from "../src/bridge";
import { use_event } from "../src/events";
import type { PageEvent } from "../src/page_events";
import { FakeShell, settle } from "./fake_shell";
import { cleanup, render } from "./render";

describe("use_event", () => {
  let shell: FakeShell;
  let seen: string[];
  let bump: () => void;

  function Probe({ name }: { name: PageEvent }) {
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
    render(<Probe name="hud-state" />);
    await settle();
    shell.emit("hud-state", "a");
    act(() => bump());
    shell.emit("hud-state", "b");
    expect(seen).toEqual(["a@0", "b@1"]);
  });

  it("stops listening when the component goes away", async () => {
    const view = render(<Probe name="hud-state" />);
    await settle();
    view.unmount();
    await settle();
    shell.emit("hud-state", "late");
    expect(seen).toEqual([]);
  });

  it("releases a subscription removed before its registration completed", async () => {
    const view = render(<Probe name="hud-state" />);
    view.unmount();
    await settle();
    shell.emit("hud-state", "late");
    expect(seen).toEqual([]);
  });

  it("moves to the new event when the name changes", async () => {
    const view = render(<Probe name="hud-transcript" />);
    await settle();
    view.rerender(<Probe name="hud-hidden" />);
    await settle();
    shell.emit("hud-transcript", "old");
    shell.emit("hud-hidden", "new");
    expect(seen).toEqual(["new@0"]);
  });
});
