// How a world and a backup read in their rows.
import type { BackupInfo, WorldInfo } from "../../api/records";
import { formatDate, formatSize, translate } from "../../i18n";

/** The detail line's parts: game mode, last played, version, size and seed, those present. A seed of 0 is shown. */
export function worldDetailParts(w: WorldInfo): string[] {
  const parts: string[] = [];
  if (w.gameType !== null && w.gameType !== undefined) parts.push(translate(`wld.mode.${w.gameType}`));
  if (w.lastPlayed) parts.push(translate("wld.lastPlayed", { date: formatDate(w.lastPlayed) }));
  if (w.version) parts.push(w.version);
  parts.push(formatSize(w.size));
  if (w.seed !== null && w.seed !== undefined) parts.push(translate("wld.seed", { seed: String(w.seed) }));
  return parts;
}

/** A backup's detail line: when it was made and its size. */
export function backupDetail(b: BackupInfo): string {
  return `${formatDate(b.modified)} · ${formatSize(b.size)}`;
}

/** The last segment of a path written with slashes or backslashes. */
export function fileName(path: string): string {
  return path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);
}
