import { set_window_shape, type ShapeRect } from "../bridge";

/** The layout box of an element in window coordinates, whatever transform it is animating. */
function layout_box(el: HTMLElement): { x: number; y: number; width: number; height: number } {
  let x = 0;
  let y = 0;
  for (let node: HTMLElement | null = el; node; node = node.offsetParent as HTMLElement | null) {
    x += node.offsetLeft;
    y += node.offsetTop;
  }
  return { x, y, width: el.offsetWidth, height: el.offsetHeight };
}

function radius_of(el: HTMLElement): number {
  return parseFloat(getComputedStyle(el).borderTopLeftRadius) || 0;
}

/** The rectangles an element and its badges (`extra`) cover, as the shell wants them. */
export function shape_of(el: HTMLElement | null, extraSelector?: string): ShapeRect[] {
  if (!el) return [];
  const rects: ShapeRect[] = [{ ...layout_box(el), radius: radius_of(el) }];
  if (extraSelector) {
    for (const extra of el.querySelectorAll<HTMLElement>(extraSelector)) {
      rects.push({ ...layout_box(extra), radius: radius_of(extra) });
    }
  }
  return rects;
}

const same = (a: ShapeRect[], b: ShapeRect[]) => JSON.stringify(a) === JSON.stringify(b);

/**
 * Keeps the shell told which part of the window the page draws on: the element given last
 * (and its badges, `extraSelector`), nothing while there is none. Only a desktop without a
 * compositor uses it.
 */
export class WindowShape {
  private observer: ResizeObserver | null = null;

  constructor(private readonly extraSelector?: string) {}

  /** Reports the shape of `el` now, and again whenever its size changes. */
  follow(el: HTMLElement | null): void {
    this.stop();
    let sent: ShapeRect[] | null = null;
    const report = () => {
      const rects = shape_of(el, this.extraSelector);
      if (sent && same(sent, rects)) return;
      sent = rects;
      set_window_shape(rects).catch(() => {});
    };
    report();
    if (!el || typeof ResizeObserver === "undefined") return;
    this.observer = new ResizeObserver(report);
    this.observer.observe(el);
  }

  stop(): void {
    this.observer?.disconnect();
    this.observer = null;
  }
}
