// What a catalogue card derives from its hit.
import type { HubItem } from "../../api/records";

/** The sections in chip order; the first four are searched with compatibility labels. */
export const SECTIONS = ["addons", "maps", "skinpacks", "seeds", "4d-bedrock-skins", "marketplace"] as const;
export type Section = (typeof SECTIONS)[number];
export const SORTS = ["popular", "relevance", "updated", "title"] as const;
export type Sort = (typeof SORTS)[number];

/** How long typing must pause before the search runs. */
export const SEARCH_PAUSE_MS = 350;

function member(obj: unknown, key: string): unknown {
  if (typeof obj !== "object" || obj === null || Array.isArray(obj)) return undefined;
  const v = (obj as Record<string, unknown>)[key];
  return v === null ? undefined : v;
}

/** A value as text with every digit (seeds beyond 2^53 arrive as bigint); none for a missing or empty value. */
function asText(v: unknown): string | null {
  if (v === undefined || v === null) return null;
  if (typeof v === "object") return null;
  const text = String(v);
  return text === "" ? null : text;
}

/** The seed a "seed.copy" hit offers: first of `data.seeds`, else `data.seed`; an object gives its own `seed`. */
export function seedText(item: Pick<HubItem, "action" | "data">): string | null {
  if (item.action !== "seed.copy") return null;
  const seeds = member(item.data, "seeds");
  let value = Array.isArray(seeds) ? seeds[0] : seeds;
  if (value === undefined || value === null) value = member(item.data, "seed");
  if (value === undefined || value === null) return null;
  if (typeof value === "object" && !Array.isArray(value)) return asText(member(value, "seed"));
  return asText(value);
}

/** Whether the page offers Install for a hit. */
export function installableOnPage(item: Pick<HubItem, "installable" | "files_count" | "sub" | "action">): boolean {
  return (
    item.installable === true &&
    Number(item.files_count) > 0 &&
    item.sub !== "marketplace" &&
    item.action !== "seed.copy" &&
    item.action !== "open.url"
  );
}

/** The item's page on the maker's site: `source_url` when set, else `url`. */
export function pageAddress(item: Pick<HubItem, "source_url" | "url">): string {
  return item.source_url ? item.source_url : item.url;
}

/** The thumbnail to request, if any: only an https address, never in low-end mode. */
export function thumbnailUrl(thumb: string | null | undefined, lowSpec: boolean): string | null {
  if (lowSpec || !thumb) return null;
  return /^https:\/\//i.test(thumb) ? thumb : null;
}
