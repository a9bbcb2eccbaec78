import { useEffect, useRef } from "react";
import { listen, type EventHandler } from "./bridge";

/**
 * Listens to one event for as long as the component is shown.
 *
 * The handler is read through a ref, so a subscription made once still sees the state of the
 * latest render.
 */
export function use_event<T>(name: string, handler: EventHandler<T>): void {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => {
    return listen<T>(name, (event) => latest.current(event));
  }, [name]);
}
