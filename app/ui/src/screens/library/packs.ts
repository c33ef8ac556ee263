// The library's chips and text filter over the installed packs.
import type { PackKind, PackRow } from "../../api/records";

/** The chips, in their order. */
export const CHIPS = ["all", "resources", "behavior", "skinPack", "worldTemplate", "dev"] as const;
export type Chip = (typeof CHIPS)[number];

/** Counts per chip over the whole list: development packs count under `dev`, the others under their kind; `unknown` only under `all`. */
export function chipCounts(packs: readonly PackRow[]): Record<Chip, number> {
  const counts: Record<Chip, number> = { all: packs.length, resources: 0, behavior: 0, skinPack: 0, worldTemplate: 0, dev: 0 };
  for (const p of packs) {
    if (p.development) counts.dev++;
    else if (isChipKind(p.kind)) counts[p.kind]++;
  }
  return counts;
}

function isChipKind(kind: PackKind): kind is Exclude<Chip, "all" | "dev"> {
  return (CHIPS as readonly string[]).includes(kind) && kind !== "unknown";
}

/** The packs a chip keeps. */
export function byChip(packs: readonly PackRow[], chip: Chip): PackRow[] {
  if (chip === "all") return [...packs];
  if (chip === "dev") return packs.filter((p) => p.development);
  return packs.filter((p) => !p.development && p.kind === chip);
}

/** The packs whose "name folder", lower-cased, holds the trimmed search text; blanks filter nothing. */
export function byText(packs: readonly PackRow[], search: string): PackRow[] {
  const needle = search.trim().toLowerCase();
  if (!needle) return [...packs];
  return packs.filter((p) => `${p.name} ${p.folder}`.toLowerCase().includes(needle));
}

/** The rows shown: by chip, then by text. */
export function filterPacks(packs: readonly PackRow[], chip: Chip, search: string): PackRow[] {
  return byText(byChip(packs, chip), search);
}
