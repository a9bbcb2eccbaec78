import type { AccountStatus, Settings } from "../src/types";
import defaults from "./default_settings.json";

/** A whole settings record as the program sends it, with the defaults. */
export function full_settings(): Settings {
  return structuredClone(defaults) as Settings;
}

export function account(version: number, email = ""): AccountStatus {
  return { server: "https://a.example", loggedIn: email !== "", email, services: { stt: null, llm: null }, version };
}
