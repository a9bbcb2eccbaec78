import { describe, expect, it } from "vitest";
import { seconds_text } from "../src/format";

describe("seconds_text", () => {
  it.each([
    [0, "0.00 秒"],
    [1234, "1.23 秒"],
    [999, "1.00 秒"],
    [60000, "60.00 秒"],
    [123456, "123.46 秒"],
  ])("%i ms reads %s", (ms, text) => {
    expect(seconds_text(ms)).toBe(text);
  });
});
