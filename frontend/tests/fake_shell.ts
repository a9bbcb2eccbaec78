import { act } from "react";
import { reset_bridge, set_transport } from "../src/bridge";
import type { PageEvent } from "../src/page_events";

export interface Posted {
  id: number;
  cmd: string;
  args: Record<string, unknown>;
  raw: string;
}

/**
 * Stands in for the desktop shell: records what the page posts and answers and emits through
 * the same window functions the real shell evaluates.
 */
export class FakeShell {
  posted: Posted[] = [];

  constructor() {
    reset_bridge();
    set_transport((raw) => {
      const message = JSON.parse(raw) as Omit<Posted, "raw">;
      this.posted.push({ ...message, raw });
    });
  }

  commands(): string[] {
    return this.posted.map((p) => p.cmd);
  }

  last(cmd: string): Posted {
    const found = [...this.posted].reverse().find((p) => p.cmd === cmd);
    if (!found) throw new Error(`nothing posted for ${cmd}; posted: ${this.commands().join(", ")}`);
    return found;
  }

  resolve(cmd: string, value: unknown): void {
    window.__vornaskResolve!(this.last(cmd).id, true, JSON.stringify(value));
  }

  reject(cmd: string, message: string): void {
    window.__vornaskResolve!(this.last(cmd).id, false, JSON.stringify(message));
  }

  emit(name: PageEvent, payload?: unknown): void {
    const json = payload === undefined ? "null" : JSON.stringify(payload);
    // handlers may set React state at once
    act(() => window.__vornaskEvent!(name, json));
  }
}

/** Lets pending promise callbacks and React updates run. */
export async function settle(): Promise<void> {
  await act(async () => {
    for (let i = 0; i < 5; i += 1) await Promise.resolve();
  });
}

export function settings_with(appearance: Record<string, unknown>): Record<string, unknown> {
  return {
    appearance: { theme: "system", markColor: "#ff8a3d", markEffect: "fade", showDiff: true, ...appearance },
  };
}
