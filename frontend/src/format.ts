/** A duration in milliseconds as seconds with two decimals: 1234 gives "1.23 秒". */
export function seconds_text(ms: number): string {
  return `${(ms / 1000).toFixed(2)} 秒`;
}

let numbers: Intl.NumberFormat | undefined;

/**
 * A count with Chinese digit grouping: 12345 gives "12,345". The formatter is made on first use:
 * every window's script holds this module, and making one at load would have the floating windows
 * read the locale data too.
 */
export function grouped_number_text(n: number): string {
  numbers ??= new Intl.NumberFormat("zh-CN");
  return numbers.format(n);
}
