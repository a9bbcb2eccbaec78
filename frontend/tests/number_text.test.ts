import { describe, expect, it } from "vitest";
import { normalise_number, number_while_typing, step_decimals } from "../src/widgets/number_text";

describe("step_decimals", () => {
  it.each([
    [0.1, 1],
    [0.05, 2],
    [50, 0],
    [1, 0],
  ])("%s has %s decimals", (step, d) => expect(step_decimals(step)).toBe(d));
});

describe("number fields", () => {
  const limits = { min: 100, max: 3000, step: 50 };
  const fraction = { min: 0, max: 2, step: 0.1 };

  it.each([
    ["1234", limits, 1000, 1250],
    ["20", limits, 1000, 100],
    ["5000", limits, 1000, 3000],
    ["", limits, 1000, 1000],
    ["  ", limits, 1000, 1000],
    ["abc", limits, 1000, 1000],
    ["Infinity", limits, 1000, 1000],
    ["0.34", fraction, 1, 0.3],
    ["0.35", fraction, 1, 0.4],
    ["7", fraction, 1, 2],
    ["1.25", {}, 0, 1],
    ["-3", { max: 10 }, 0, -3],
    ["1075", { min: 1000, step: 50 }, 0, 1100],
  ])("leaving %j gives %s", (text, bounds, value, result) => {
    expect(normalise_number(text, value, bounds)).toBe(result);
  });

  it.each([
    ["1", limits, undefined],
    ["12", limits, undefined],
    ["123", limits, undefined],
    ["1234", limits, undefined],
    ["1250", limits, 1250],
    ["1.2", fraction, 1.2],
    ["0.34", fraction, undefined],
    ["3", fraction, undefined],
    ["", fraction, undefined],
    ["x", fraction, undefined],
  ])("typing %j reports %j at once", (text, bounds, reported) => {
    expect(number_while_typing(text, bounds)).toBe(reported);
  });
});
