/**
 * A log line as the logs page shows it. The ring keeps each message as it came, and a service's
 * error text lands there unchanged: a line break in it would show a second line that reads like
 * the program's own, and a direction override (U+202E) would show its text reversed. So every
 * character that would break the line or steer the text's direction is shown as a visible escape
 * and never acted on; everything else, Chinese included, is shown as it stands.
 */
export type LogPiece = { text: string; escape: boolean };

// C0 and C1 controls with DEL, the two Unicode line breaks, and the direction marks, embeddings,
// overrides and isolates.
const ACTED_ON = /[\u0000-\u001F\u007F-\u009F\u2028\u2029\u200E\u200F\u061C\u202A-\u202E\u2066-\u2069]/g;

const SHORT: Record<string, string> = { "\n": "\\n", "\r": "\\r", "\t": "\\t" };

/** "\n" for a line feed (and \r, \t), otherwise "\u202E": four upper-case hex digits. */
export function visible_escape(ch: string): string {
  return SHORT[ch] ?? "\\u" + ch.charCodeAt(0).toString(16).toUpperCase().padStart(4, "0");
}

/** The line in order as plain pieces and escapes; joined, the pieces' texts are what shows. */
export function log_pieces(line: string): LogPiece[] {
  const pieces: LogPiece[] = [];
  let plain = 0;
  for (const match of line.matchAll(ACTED_ON)) {
    const at = match.index;
    if (at > plain) pieces.push({ text: line.slice(plain, at), escape: false });
    const text = visible_escape(match[0]);
    const last = pieces[pieces.length - 1];
    if (last?.escape && at === plain) last.text += text;
    else pieces.push({ text, escape: true });
    plain = at + 1;
  }
  if (plain < line.length || pieces.length === 0) pieces.push({ text: line.slice(plain), escape: false });
  return pieces;
}
