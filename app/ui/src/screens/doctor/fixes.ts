// The one-click fixes a finding may name: the button each shows and the command it sends.
import { api } from "../../api/api";
import type { Channel, Finding } from "../../api/records";

export interface FixButton {
  /** Button class after "btn sm". */
  style: "" | "pri" | "danger";
  icon: string;
  label: string;
  /** Sends the fix's command. */
  apply: () => Promise<unknown>;
}

/** The fix button of a finding, or null when its fix has none here (searchHub, unknown kinds, none). */
export function fixButton(f: Finding): FixButton | null {
  const p = f.params ?? {};
  switch (f.fix) {
    case "openStore":
      return { style: "pri", icon: "external", label: "game.getStore", apply: () => api.openStore((p.channel as Channel) ?? null) };
    case "openUpdates":
      return { style: "pri", icon: "external", label: "game.updateStore", apply: () => api.openUpdates() };
    case "uninstallPack":
      return { style: "danger", icon: "trash", label: "act.remove", apply: () => api.uninstallPack(p.location, p.folder) };
    case "openFolder":
      return {
        style: "",
        icon: "folder",
        label: "act.openFolder",
        apply: () => api.openFolder(f.id === "legacyUwpData" ? "legacy" : "logs"),
      };
    default:
      return null;
  }
}
