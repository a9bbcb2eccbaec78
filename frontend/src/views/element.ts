/** A new element with its class (none when empty) and its text, if any. */
export function element<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  className = "",
  text?: string,
): HTMLElementTagNameMap[K] {
  const el = document.createElement(tag);
  if (className !== "") el.className = className;
  if (text !== undefined) el.textContent = text;
  return el;
}

/**
 * Puts `child` in or out of `parent`. Put in, it goes before `before` when that is one of
 * `parent`'s children, and last otherwise; a child already in place stays where it is.
 */
export function place(parent: HTMLElement, child: HTMLElement, shown: boolean, before: Element | null = null): void {
  if (!shown) child.remove();
  else if (child.parentNode !== parent) parent.insertBefore(child, before?.parentNode === parent ? before : null);
}
