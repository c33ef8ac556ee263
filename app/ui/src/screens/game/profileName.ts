// Rules of the new-profile name field and which install the first-run screen reports.
import type { Channel, DataRoot, DetectResult, Install } from "../../api/records";

/** Longest profile name the field takes. */
export const PROFILE_NAME_MAX = 40;

/** The name as sent: trimmed; Create stays disabled while this is empty. */
export function profileName(typed: string): string {
  return typed.trim();
}

/** The channels in the order they are shown. */
export const CHANNELS: readonly Channel[] = ["release", "preview"];

/** The install the first-run screen reports (release first) and the data root of its channel ("release" without one). */
export function firstRunFinding(d: DetectResult): { install?: Install; root?: DataRoot } {
  const installs = d.detection?.installs ?? [];
  const install = installs.find((i) => i.channel === "release") ?? installs.find((i) => i.channel === "preview");
  const channel = install?.channel ?? "release";
  return { install, root: (d.detection?.data ?? []).find((r) => r.channel === channel) };
}
