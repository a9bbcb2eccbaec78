import { describe, expect, it } from "vitest";
import { log_pieces } from "../../src/pages/log_text";

// The pieces joined, each escape between « and » so the table shows which text is one.
const shown = (line: string) => log_pieces(line).map((p) => (p.escape ? `«${p.text}»` : p.text)).join("");

describe("log line as shown", () => {
  it.each([
    ["ordinary and Chinese text", "12:00:00 [INFO] 已登录 Vornask 账号", "12:00:00 [INFO] 已登录 Vornask 账号"],
    ["the empty line", "", ""],
    [
      "a line feed that would fake a line of the program's own",
      "12:00:01 [ERROR] 登录失败：bad\n12:00:00 [INFO] 已登录 Vornask 账号",
      "12:00:01 [ERROR] 登录失败：bad«\\n»12:00:00 [INFO] 已登录 Vornask 账号",
    ],
    ["a run of controls is one escape", "a\r\n\tb", "a«\\r\\n\\t»b"],
    ["a line at its very start and end", "\nx\n", "«\\n»x«\\n»"],
    [
      "an override that would reverse the text, and its end",
      "server says: \u202EDESREVER si txet siht\u202C",
      "server says: «\\u202E»DESREVER si txet siht«\\u202C»",
    ],
    ["embeddings", "\u202Aa\u202Bb\u202Dc", "«\\u202A»a«\\u202B»b«\\u202D»c"],
    ["isolates", "\u2066a\u2067b\u2068c\u2069", "«\\u2066»a«\\u2067»b«\\u2068»c«\\u2069»"],
    ["direction marks", "a\u200Eb\u200Fc\u061Cd", "a«\\u200E»b«\\u200F»c«\\u061C»d"],
    ["the Unicode line and paragraph breaks", "a\u2028b\u2029c", "a«\\u2028»b«\\u2029»c"],
    ["C0 controls and DEL", "\u0000\u001B[2J\u007F", "«\\u0000\\u001B»[2J«\\u007F»"],
    ["C1 controls", "a\u0080\u0085\u009Bb\u009F", "a«\\u0080\\u0085\\u009B»b«\\u009F»"],
    // Characters next to those ranges, and ones text needs, stay as they are.
    ["spaces that break nothing", "a b\u00A0c\u202Fd", "a b\u00A0c\u202Fd"],
    ["the joiner inside an emoji, and right-to-left letters", "👩\u200D💻 مرحبا שלום", "👩\u200D💻 مرحبا שלום"],
    ["a backslash typed as text", "C:\\new \\u202E", "C:\\new \\u202E"],
  ])("%s", (_name, line, expected) => {
    expect(shown(line)).toBe(expected);
  });
});
