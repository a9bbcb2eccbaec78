import { useEffect, useRef } from "react";
import { listen, release, type EventHandler } from "./bridge";
import type { PageEvent } from "./page_events";

/**
 * Listens to one event for as long as the component is shown.
 *
 * The handler is read through a ref, so a subscription made once still sees the state of the
 * latest render. The subscription is released through its promise: a component that goes
 * away before its registration completed still drops it once it completes.
 */
export function use_event<T>(name: PageEvent, handler: EventHandler<T>): void {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => {
    const subscription = listen<T>(name, (event) => latest.current(event));
    return () => release(subscription);
  }, [name]);
}
