// The screens of the rail, in rail order.
export const SCREEN_IDS = ["game", "library", "discover", "worlds", "servers", "doctor", "settings", "about"] as const;
export type ScreenId = (typeof SCREEN_IDS)[number];

/** The screen the page opens on: the address's `s` when it names one of the rail's screens, else the library. */
export function startScreen(search: string): ScreenId {
  const s = new URLSearchParams(search).get("s");
  return (SCREEN_IDS as readonly string[]).includes(s ?? "") ? (s as ScreenId) : "library";
}
