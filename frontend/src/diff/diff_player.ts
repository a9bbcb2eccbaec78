import { diff_chars } from "./diff_chars";

export const MARKED_STAGE_MS = 700;
export const REMOVING_STAGE_MS = 650;

export type DiffStage = "marked" | "removing" | "final";

export interface DiffPlay {
  raw: string;
  final: string;
  effect: string;
  onDone?: () => void;
}

const NOT_PLAYED = Symbol("not played");

/**
 * Plays, in one span it is given, how the final text came out of the raw one: the dropped
 * characters are marked, vanish with the chosen effect, and the final text takes the place of
 * the whole. The span is the player's alone: it sets its class, attributes and children.
 */
export class DiffPlayer {
  private timers: ReturnType<typeof setTimeout>[] = [];
  private playedFor: unknown = NOT_PLAYED;
  /** The last texts compared and their runs: a replay of the same texts compares nothing. */
  private compared: { raw: string; final: string; runs: ReturnType<typeof diff_chars> } | undefined;

  constructor(readonly element: HTMLElement) {}

  /**
   * Plays for `key` (a view's state or review): again for every new key, even one whose texts
   * are those of the last; for the key it last played, only the effect follows.
   */
  play_for(key: unknown, play: DiffPlay): void {
    if (key === this.playedFor) {
      this.set_effect(play.effect);
      return;
    }
    this.playedFor = key;
    this.play(play);
  }

  play({ raw, final, effect, onDone }: DiffPlay): void {
    this.stop();
    if (this.compared?.raw !== raw || this.compared.final !== final)
      this.compared = { raw, final, runs: diff_chars(raw, final) };
    const runs = this.compared.runs;
    if (!runs.some((run) => run.removed)) {
      this.show_final(final);
      onDone?.();
      return;
    }
    const el = this.element;
    el.className = "diff-raw stage-marked";
    el.setAttribute("data-effect", effect);
    // New children, so a replay starts marked instead of transitioning back from removing.
    el.replaceChildren(
      ...runs.map((run) => {
        const span = document.createElement("span");
        if (run.removed) span.className = "diff-removed";
        span.textContent = run.text;
        return span;
      }),
    );
    // Each removed run collapses from its own full width.
    for (const removed of el.querySelectorAll<HTMLElement>(".diff-removed")) {
      removed.style.setProperty("--w", `${removed.scrollWidth}px`);
    }
    this.timers.push(
      setTimeout(() => {
        el.className = "diff-raw stage-removing";
      }, MARKED_STAGE_MS),
      setTimeout(() => {
        this.timers = [];
        this.show_final(final);
        onDone?.();
      }, MARKED_STAGE_MS + REMOVING_STAGE_MS),
    );
  }

  /** Changes the effect of a play under way; the next play takes its own. */
  set_effect(effect: string): void {
    if (this.element.hasAttribute("data-effect")) this.element.setAttribute("data-effect", effect);
  }

  /** Ends the play where it is; its onDone never comes. */
  stop(): void {
    for (const timer of this.timers) clearTimeout(timer);
    this.timers = [];
  }

  private show_final(final: string): void {
    const el = this.element;
    el.className = "diff-final";
    el.removeAttribute("data-effect");
    el.textContent = final;
  }
}
