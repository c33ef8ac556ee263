// What the check dialog derives from a pre-install check.
import type { PackageCheck, PackSummary } from "../../api/records";

/** The dialog's subtitle: the catalogue title, else the first pack, else the first world, else the file name. */
export function checkSubtitle(check: PackageCheck): string {
  const r = check.report;
  return check.title || r.packs[0]?.name || r.worlds[0] || r.fileName;
}

export type PackStatus = { kind: "tooOld"; need: string } | { kind: "experimental" } | { kind: "ok" };

/** A pack's status pill: too old only when a `gameTooOld` issue names this very pack, else experimental, else fine. */
export function packStatus(check: PackageCheck, pack: PackSummary): PackStatus {
  const tooOld = check.report.issues.some((i) => i.code === "gameTooOld" && i.pack === pack.name);
  if (tooOld) return { kind: "tooOld", need: pack.minEngine ?? "?" };
  if (pack.experimental) return { kind: "experimental" };
  return { kind: "ok" };
}

/** Install is possible only with a data folder and an installable report. */
export function canInstall(check: PackageCheck): boolean {
  return check.canInstall && check.report.installable;
}

/** The one note under the items, if any. */
export function checkNote(check: PackageCheck): { key: string; bad: boolean } | null {
  if (!check.canInstall) return { key: "chk.noData", bad: true };
  if (!check.report.installable) return { key: "chk.blocked", bad: true };
  if (check.gameRunning) return { key: "chk.gameOpen", bad: false };
  return null;
}
