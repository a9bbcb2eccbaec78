import { act, type ReactNode } from "react";
import { createRoot } from "react-dom/client";

export interface Rendered {
  container: HTMLElement;
  rerender: (node: ReactNode) => void;
  unmount: () => void;
}

const mounted: (() => void)[] = [];

export function render(node: ReactNode): Rendered {
  const container = document.createElement("div");
  document.body.appendChild(container);
  const root = createRoot(container);
  mounted.push(() => act(() => root.unmount()));
  act(() => root.render(node));
  return {
    container,
    rerender: (next) => act(() => root.render(next)),
    unmount: () => act(() => root.unmount()),
  };
}

/** Mounts a view drawn without React into a container of its own; cleanup() takes it down. */
export function mount_view(mount: (root: HTMLElement) => () => void): { container: HTMLElement; unmount: () => void } {
  const container = document.createElement("div");
  document.body.appendChild(container);
  const unmount = mount(container);
  mounted.push(unmount);
  return { container, unmount };
}

export function cleanup(): void {
  for (const unmount of mounted.splice(0)) unmount();
  document.body.innerHTML = "";
  const html = document.documentElement;
  html.removeAttribute("data-theme");
  html.removeAttribute("class");
  html.removeAttribute("style");
}
