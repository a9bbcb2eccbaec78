export interface DiffRun {
  text: string;
  removed: boolean;
}

/** The largest product of the two texts' code-point counts that is still compared. */
export const DIFF_CELL_LIMIT = 400_000;

/**
 * The raw text cut into runs that the final text keeps or drops, by the longest common
 * subsequence of code points. Characters only the final text has never appear.
 */
export function diff_chars(raw: string, final: string): DiffRun[] {
  const a = Array.from(raw);
  const b = Array.from(final);
  const n = a.length;
  const m = b.length;
  if (n === 0) return [];
  if (n * m > DIFF_CELL_LIMIT) return [{ text: raw, removed: false }];

  // L[i][j]: the longest common subsequence of a[i..] and b[j..]. Under the limit the shorter
  // text has at most 632 code points, so 16 bits hold every length.
  const width = m + 1;
  const L = new Uint16Array((n + 1) * width);
  for (let i = n - 1; i >= 0; i -= 1) {
    for (let j = m - 1; j >= 0; j -= 1) {
      L[i * width + j] =
        a[i] === b[j]
          ? L[(i + 1) * width + j + 1] + 1
          : Math.max(L[(i + 1) * width + j], L[i * width + j + 1]);
    }
  }

  const runs: DiffRun[] = [];
  const emit = (ch: string, removed: boolean) => {
    const last = runs[runs.length - 1];
    if (last && last.removed === removed) last.text += ch;
    else runs.push({ text: ch, removed });
  };
  let i = 0;
  let j = 0;
  while (i < n) {
    if (j < m && a[i] === b[j]) {
      emit(a[i], false);
      i += 1;
      j += 1;
    } else if (j < m && L[i * width + j + 1] >= L[(i + 1) * width + j]) {
      j += 1;
    } else {
      emit(a[i], true);
      i += 1;
    }
  }
  return runs;
}
