import type { AccountStatus, HotkeySettings, Settings } from "../types";
import type { PageId } from "./navigation";
import type { Update } from "./settings_store";

/** What the shell holds that any page may be given; each page takes the part it needs. */
export interface PageContext {
  /** The working settings, as the user is editing them. */
  settings: Settings;
  /** The hotkeys the program has accepted (those of the saved settings). */
  hotkeys: HotkeySettings;
  update: Update;
  account: AccountStatus;
  onNavigate: (page: PageId) => void;
  /** From the application information; false and empty until it answers. */
  elevated: boolean;
  dataDir: string;
}

export interface SettingsPageProps {
  settings: Settings;
  update: Update;
}
