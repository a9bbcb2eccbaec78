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
