import { useCallback, useEffect, useRef, useState } from "react";
import { api } from "../api";
import { error_text } from "../errors";
import { take_first_settings } from "./first_settings";
import type { Settings } from "../types";

export const SAVE_DELAY_MS = 400;
export const SAVED_NOTICE_MS = 1500;

export type SaveStatus = { kind: "saved" } | { kind: "error"; text: string } | null;

export type Update = (change: (draft: Settings) => void) => void;

export interface SettingsStore {
  working: Settings | undefined;
  saved: Settings | undefined;
  status: SaveStatus;
  update: Update;
  /** Saves the latest edits unless they are saved already or a save is running. */
  flush: () => Promise<void>;
  /** Whether a save is outstanding, read by the quit flush while it waits. */
  saving: () => boolean;
}

const text_of = (settings: Settings) => JSON.stringify(settings);

function load_settings(): Promise<Settings> {
  return take_first_settings() ?? api.getSettings();
}

/**
 * The settings as loaded and as edited, and the loop that saves the edits 400 ms after the last
 * change with at most one save outstanding; an edit made during a save is sent right after it.
 */
export function use_settings_store(): SettingsStore {
  const [working, setWorking] = useState<Settings | undefined>(undefined);
  const [saved, setSaved] = useState<Settings | undefined>(undefined);
  const [status, setStatus] = useState<SaveStatus>(null);
  const savedText = useRef("");
  const latest = useRef<Settings | undefined>(undefined);
  const inFlight = useRef(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useEffect(() => {
    let alive = true;
    load_settings().then(
      (loaded) => {
        if (!alive || loaded === null || typeof loaded !== "object") return;
        savedText.current = text_of(loaded);
        setSaved(loaded);
        setWorking(loaded);
      },
      () => {
        // stays on the loading text; the program shows the window by itself after a while
      },
    );
    return () => {
      alive = false;
      clearTimeout(timer.current);
    };
  }, []);

  const flush = useCallback(async (): Promise<void> => {
    const sending = latest.current;
    if (inFlight.current || !sending) return;
    const text = text_of(sending);
    if (text === savedText.current) return;
    inFlight.current = true;
    try {
      await api.saveSettings(sending);
      savedText.current = text;
      setSaved(sending);
      setStatus({ kind: "saved" });
    } catch (reason) {
      const now = latest.current;
      if (now && text_of(now) === savedText.current) setStatus(null);
      else setStatus({ kind: "error", text: error_text(reason) });
    }
    inFlight.current = false;
    const now = latest.current;
    if (now && text_of(now) !== text) void flush();
  }, []);

  useEffect(() => {
    if (!working) return;
    latest.current = working;
    clearTimeout(timer.current);
    if (text_of(working) === savedText.current) {
      setStatus((s) => (s?.kind === "error" ? null : s));
      return;
    }
    timer.current = setTimeout(() => void flush(), SAVE_DELAY_MS);
  }, [working, flush]);

  const update = useCallback<Update>((change) => {
    setWorking((current) => {
      if (!current) return current;
      const copy = structuredClone(current);
      change(copy);
      return copy;
    });
  }, []);

  // A "saved" notice goes after a while; a later save restarts the wait with its own notice.
  useEffect(() => {
    if (status?.kind !== "saved") return;
    const shown = status;
    const t = setTimeout(() => setStatus((s) => (s === shown ? null : s)), SAVED_NOTICE_MS);
    return () => clearTimeout(t);
  }, [status]);

  const saving = useCallback(() => inFlight.current, []);

  return { working, saved, status, update, flush, saving };
}
