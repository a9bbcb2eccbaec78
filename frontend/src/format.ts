/** A duration in milliseconds as seconds with two decimals: 1234 gives "1.23 秒". */
export function seconds_text(ms: number): string {
  return `${(ms / 1000).toFixed(2)} 秒`;
}
