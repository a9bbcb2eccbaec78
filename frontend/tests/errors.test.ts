import { describe, expect, it } from "vitest";
import { ERROR_HINTS, error_hint, error_text } from "../src/errors";

describe("error_text", () => {
  const cyclic: Record<string, unknown> = {};
  cyclic.self = cyclic;
  it.each([
    ["a message text", "保存设置失败：磁盘已满", "保存设置失败：磁盘已满"],
    ["an empty text", "", ""],
    ["an error object", new Error("boom"), "boom"],
    ["a plain object", { code: 7, why: "x" }, '{"code":7,"why":"x"}'],
    ["a number", 42, "42"],
    ["null", null, "null"],
    ["undefined", undefined, "undefined"],
    ["a value JSON cannot hold", cyclic, "[object Object]"],
  ])("turns %s into text", (_what, reason, expected) => {
    expect(error_text(reason)).toBe(expected);
  });
});

describe("error_hint", () => {
  const hint = (row: number) => ERROR_HINTS[row - 1].hint;

  it("has the nine rows", () => {
    expect(ERROR_HINTS).toHaveLength(9);
  });

  it.each([
    ["服务不支持实时流式", 1],
    ["这个通道没有开启实时流式", 1],
    ["HTTP 401 Unauthorized", 2],
    ["Key 无效", 2],
    ["INVALID API KEY", 2],
    ["invalid x-api-key", 2],
    ["HTTP 403", 3],
    ["FORBIDDEN", 3],
    ["没有权限", 3],
    ["HTTP 404 not found", 4],
    ["Not Found", 4],
    ["429 Too Many Requests", 5],
    ["Rate Limit reached", 5],
    ["quota exceeded", 5],
    ["余额不足", 5],
    ["请求超时", 6],
    ["operation timed out", 6],
    ["Timeout", 6],
    ["time out", 6],
    ["certificate verify failed", 7],
    ["TLS handshake", 7],
    ["SSL error", 7],
    ["连接不上服务器", 8],
    ["连接失败", 8],
    ["Connection refused", 8],
    ["could not resolve host", 8],
    ["DNS failure", 8],
    ["HTTP 503 Service Unavailable", 9],
    ["500", 9],
    ["错误码 502：网关", 9],
  ])("advises on %j with row %i", (text, row) => {
    expect(error_hint(text)).toBe(hint(row));
  });

  it.each([
    ["an earlier row wins over a later one", "request timed out while trying to connect", 6],
    ["401 outranks a server error", "401 then 500", 2],
    ["not found outranks connect", "connect: 404", 4],
  ])("%s", (_what, text, row) => {
    expect(error_hint(text)).toBe(hint(row));
  });

  it.each([
    ["no row matches", "一切正常"],
    ["the empty text", ""],
    ["a number only containing 401", "code 4010"],
    ["a four-digit number starting with 5", "took 5000 ms"],
    ["503 glued to letters", "E503x"],
    ["too far between invalid and key", "invalid value for the api key"],
  ])("gives nothing when %s", (_what, text) => {
    expect(error_hint(text)).toBeUndefined();
  });
});
