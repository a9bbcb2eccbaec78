import { useState, type ReactNode } from "react";
import type { Update } from "../../src/shell/settings_store";
import type { Settings } from "../../src/types";

/** Holds the working settings the way the main window does, and lets a test read them. */
export class SettingsHolder {
  current: Settings;
  constructor(initial: Settings) {
    this.current = initial;
  }
}

export function Host(props: { holder: SettingsHolder; children: (settings: Settings, update: Update) => ReactNode }) {
  const [settings, setSettings] = useState(props.holder.current);
  const update: Update = (change) =>
    setSettings((prev) => {
      const copy = structuredClone(prev);
      change(copy);
      props.holder.current = copy;
      return copy;
    });
  return <>{props.children(settings, update)}</>;
}

export function button(container: HTMLElement, text: string): HTMLButtonElement {
  const found = [...container.querySelectorAll("button")].find((b) => b.textContent?.trim() === text);
  if (!found) throw new Error(`no button "${text}"`);
  return found;
}

export function by_label(container: HTMLElement, label: string): HTMLElement {
  const found = container.querySelector(`[aria-label="${label}"]`);
  if (!found) throw new Error(`nothing labelled "${label}"`);
  return found as HTMLElement;
}

/** Types into a controlled input the way React notices. */
export function type_into(input: HTMLInputElement | HTMLTextAreaElement, text: string): void {
  const proto = input instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  Object.getOwnPropertyDescriptor(proto, "value")!.set!.call(input, text);
  input.dispatchEvent(new Event("input", { bubbles: true }));
}
