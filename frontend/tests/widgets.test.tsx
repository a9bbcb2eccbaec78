import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import {
  Dropdown,
  ErrorOutcome,
  Field,
  Keycaps,
  NumberInput,
  Outcome,
  ResultLine,
  SecretInput,
  Segmented,
  Toggle,
  opens_upward,
} from "../src/widgets";
import { blur, click, focus, key, mouse, texts, type_text } from "./dom";
import { cleanup, render } from "./render";

afterEach(cleanup);

describe("NumberInput", () => {
  function setup(value: number, bounds: { min?: number; max?: number; step?: number }) {
    const reported: number[] = [];
    const view = render(<NumberInput value={value} onChange={(n) => reported.push(n)} {...bounds} suffix="秒" />);
    const input = view.container.querySelector("input")!;
    return { view, input, reported };
  }

  it("reports nothing while 1234 is typed and the snapped 1250 on leaving", () => {
    const { input, reported } = setup(1000, { min: 100, max: 3000, step: 50 });
    focus(input);
    for (const text of ["1", "12", "123", "1234"]) type_text(input, text);
    expect(reported).toEqual([]);
    blur(input);
    expect(input.value).toBe("1250");
    expect(reported).toEqual([1250]);
  });

  it("reports a number on a step at once while typing", () => {
    const { input, reported } = setup(1, { min: 0, max: 2, step: 0.1 });
    focus(input);
    type_text(input, "1.2");
    expect(reported).toEqual([1.2]);
  });

  it.each([
    ["", "1000"],
    ["abc", "1000"],
  ])("leaving %j shows the value again and reports nothing", (text, shown) => {
    const { input, reported } = setup(1000, { min: 100, max: 3000, step: 50 });
    focus(input);
    type_text(input, text);
    blur(input);
    expect(input.value).toBe(shown);
    expect(reported).toEqual([]);
  });

  it("keeps the typed text when a new value arrives during typing, and follows it afterwards", () => {
    const { view, input } = setup(1000, { min: 100, max: 3000, step: 50 });
    focus(input);
    type_text(input, "12");
    view.rerender(<NumberInput value={2000} onChange={() => {}} min={100} max={3000} step={50} />);
    expect(input.value).toBe("12");
    blur(input);
    view.rerender(<NumberInput value={2500} onChange={() => {}} min={100} max={3000} step={50} />);
    expect(input.value).toBe("2500");
    expect(view.container.querySelector(".input-suffix")).toBeNull();
  });
});

describe("Dropdown", () => {
  const OPTIONS = [
    { value: "a", label: "甲" },
    { value: "b", label: "乙" },
    { value: "c", label: "丙" },
  ];

  it.each([
    [{ top: 600, bottom: 636 }, 3, true],
    [{ top: 600, bottom: 636 }, 2, false],
    [{ top: 500, bottom: 536 }, 10, true],
    [{ top: 420, bottom: 456 }, 10, false],
    [{ top: 300, bottom: 336 }, 10, false],
    [{ top: 100, bottom: 700 }, 3, false],
  ])("a control at %j with %i options opens upward: %j", (rect, count, up) => {
    // viewport 740 high: below = 740 - bottom; three options need 120, ten need 260
    expect(opens_upward(rect, 740, count)).toBe(up);
  });

  function setup(value: string) {
    const onChange = vi.fn();
    const view = render(<Dropdown value={value} onChange={onChange} options={OPTIONS} />);
    const button = view.container.querySelector("button")!;
    const menu = () => view.container.querySelector(".dropdown-menu");
    const active = () => texts(view.container, ".dropdown-option.active");
    return { view, button, menu, active, onChange };
  }

  it("opens with Down on the current option, moves, wraps and chooses with Enter", () => {
    const { button, menu, active, onChange } = setup("b");
    expect(key(button, "ArrowDown").defaultPrevented).toBe(true);
    expect(menu()).not.toBeNull();
    expect(active()).toEqual(["乙"]);
    key(button, "ArrowDown");
    expect(active()).toEqual(["丙"]);
    key(button, "ArrowDown");
    expect(active()).toEqual(["甲"]);
    key(button, "ArrowUp");
    expect(active()).toEqual(["丙"]);
    key(button, "Home");
    expect(active()).toEqual(["甲"]);
    key(button, "Enter");
    expect(onChange).toHaveBeenCalledWith("a");
    expect(menu()).toBeNull();
  });

  it("reports nothing when the selected option is chosen again, and closes", () => {
    const { button, menu, onChange } = setup("b");
    click(button);
    const option = [...document.querySelectorAll(".dropdown-option")][1];
    expect(mouse(option, "mousedown", { button: 0 }).defaultPrevented).toBe(true);
    expect(onChange).not.toHaveBeenCalled();
    expect(menu()).toBeNull();
  });

  it("shows a value no option has and highlights the first option", () => {
    const { view, button, active } = setup("zzz");
    expect(view.container.querySelector(".dropdown-value")!.textContent).toBe("zzz");
    click(button);
    expect(active()).toEqual(["甲"]);
    expect(view.container.querySelector(".dropdown-option.selected")).toBeNull();
  });

  it("leaves Escape alone when closed and closes on Escape, a press outside or a scroll outside", () => {
    const { button, menu } = setup("a");
    expect(key(button, "Escape").defaultPrevented).toBe(false);
    click(button);
    expect(key(button, "Escape").defaultPrevented).toBe(true);
    expect(menu()).toBeNull();
    click(button);
    mouse(document.body, "mousedown");
    expect(menu()).toBeNull();
    click(button);
    mouse(menu()!, "mousedown", { button: 2 });
    expect(menu()).not.toBeNull();
    const other = document.createElement("div");
    document.body.appendChild(other);
    act_scroll(other);
    expect(menu()).toBeNull();
  });

  function act_scroll(el: Element) {
    mouse(el, "scroll");
  }
});

describe("Segmented", () => {
  function Holder({ onChange }: { onChange: (v: string) => void }) {
    const [value, setValue] = useState("x");
    return (
      <Segmented
        value={value}
        onChange={(v) => {
          onChange(v);
          setValue(v);
        }}
        options={[
          { value: "x", label: "一" },
          { value: "y", label: "二" },
          { value: "z", label: "三" },
        ]}
      />
    );
  }

  it("moves with the arrows, wrapping at both ends, and focuses the new option", () => {
    const seen: string[] = [];
    const view = render(<Holder onChange={(v) => seen.push(v)} />);
    const buttons = [...view.container.querySelectorAll("button")];
    expect(buttons.map((b) => b.tabIndex)).toEqual([0, -1, -1]);
    expect(key(buttons[0], "ArrowLeft").defaultPrevented).toBe(true);
    expect(seen).toEqual(["z"]);
    expect(document.activeElement).toBe(buttons[2]);
    expect(buttons.map((b) => b.getAttribute("aria-checked"))).toEqual(["false", "false", "true"]);
    key(buttons[2], "ArrowDown");
    expect(seen).toEqual(["z", "x"]);
    expect(key(buttons[0], "a").defaultPrevented).toBe(false);
    click(buttons[0]);
    expect(seen).toEqual(["z", "x", "x"]);
  });

  it("keeps the first option in the tab order when none is selected", () => {
    const view = render(<Segmented value="q" onChange={() => {}} options={[{ value: "x", label: "一" }, { value: "y", label: "二" }]} />);
    expect([...view.container.querySelectorAll("button")].map((b) => b.tabIndex)).toEqual([0, -1]);
  });
});

describe("display pieces and cards", () => {
  it.each([
    ["", [], true],
    ["+", [], true],
    ["Ctrl + A", ["Ctrl", "A"], false],
    ["RAlt", ["右 Alt"], false],
  ])("Keycaps of %j", (combo, caps, unset) => {
    const view = render(<Keycaps combo={combo} />);
    expect(texts(view.container, "kbd")).toEqual(caps);
    expect(view.container.textContent === "未设置").toBe(unset);
  });

  it("ResultLine shows nothing for null and keeps the line breaks of a result", () => {
    expect(render(<ResultLine result={null} />).container.innerHTML).toBe("");
    const el = render(<ResultLine result={{ ok: false, text: "a\nb" }} />).container.firstElementChild!;
    expect(el.className).toBe("result result-error");
    expect(el.textContent).toBe("a\nb");
  });

  it("Outcome pending has a spinner, no icon and no body", () => {
    const view = render(<Outcome status="pending" title="测试中" />);
    expect(view.container.querySelector(".outcome-spinner")).not.toBeNull();
    expect(view.container.querySelector("svg")).toBeNull();
    expect(view.container.querySelector(".outcome-body")).toBeNull();
    expect(view.container.querySelector("[role=status]")!.className).toBe("outcome outcome-pending");
  });

  it.each([
    ["HTTP 401 Unauthorized", "检查 API Key 是否填对，注意不要带多余的空格"],
    ["没有原因", null],
  ])("ErrorOutcome of %j gives the advice %j", (error, hint) => {
    const view = render(<ErrorOutcome title="连接失败" error={error} />);
    expect(view.container.querySelector(".outcome-message")!.textContent).toBe(error);
    const row = view.container.querySelector(".outcome-hint");
    if (hint === null) expect(row).toBeNull();
    else expect(row!.textContent).toBe(`建议${hint}`);
  });

  it("SecretInput starts masked and reveals on its toggle", () => {
    const view = render(<SecretInput value="sk-1" onChange={() => {}} />);
    const input = view.container.querySelector("input")!;
    const toggle = view.container.querySelector("button")!;
    expect([input.type, toggle.title, toggle.getAttribute("aria-pressed")]).toEqual(["password", "显示", "false"]);
    click(toggle);
    expect([input.type, toggle.title, toggle.getAttribute("aria-pressed")]).toEqual(["text", "隐藏", "true"]);
  });

  it("Toggle reports the opposite of its state, and its label does nothing", () => {
    const seen: boolean[] = [];
    const view = render(<Toggle checked={true} onChange={(v) => seen.push(v)} label="开关" />);
    click(view.container.querySelector(".toggle-label")!);
    click(view.container.querySelector("[role=switch]")!);
    expect(seen).toEqual([false]);
  });

  it("Field labels its control group by a unique id", () => {
    const view = render(
      <>
        <Field label="一">x</Field>
        <Field label="二" hint="提示">y</Field>
      </>,
    );
    const groups = [...view.container.querySelectorAll("[role=group]")];
    const labels = groups.map((g) => document.getElementById(g.getAttribute("aria-labelledby")!)!.textContent);
    expect(labels).toEqual(["一", "二"]);
    expect(texts(view.container, ".field-hint")).toEqual(["提示"]);
  });
});
