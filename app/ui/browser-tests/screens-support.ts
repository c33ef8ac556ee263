// Shared pieces of the screen tests: opening a screen, records, and replies
// that depend on the arguments (set inside the page, where functions live).
import { expect } from "vitest";
import { expectClean, type Harness, type Fixture, officialDetect, type Session } from "./harness";

type OpenOpts = Parameters<Harness["open"]>[1];

/** Opens the page, runs `run`, then fails on any console error, page error or policy violation (but `allowed`). */
export async function withScreen(
  h: Harness,
  fixture: Fixture,
  opts: OpenOpts,
  run: (s: Session) => Promise<void>,
  allowed: RegExp[] = [],
): Promise<void> {
  const s = await h.open(fixture, opts);
  try {
    await run(s);
    expectClean(s, allowed);
  } finally {
    await s.close();
  }
}

/** Polls until `cmd` was called `n` times; gives those calls' arguments. */
export async function argsOf(s: Session, cmd: string, n?: number): Promise<Record<string, unknown>[]> {
  if (n !== undefined) await expect.poll(async () => (await s.callsOf(cmd)).length).toBe(n);
  return (await s.callsOf(cmd)).map((c) => c.args);
}

/** The text of the newest toast of a kind, once there is one. */
export async function lastToast(s: Session, kind: "ok" | "bad"): Promise<string> {
  const t = s.page.locator(`.toast[data-toast="${kind}"]`).last();
  await t.waitFor();
  return t.innerText();
}

export const rejection = (code: string, message: string, reason?: string) => ({
  code,
  message,
  context: reason ? { reason } : {},
});

const release = officialDetect.detection.installs[0];
const releaseRoot = officialDetect.detection.data[0];

/** Detection replies: both channels as needed, no game, an unofficial copy, no data folder. */
export const detects = {
  official: officialDetect,
  previewOnly: {
    ...officialDetect,
    detection: {
      installs: [{ ...release, channel: "preview", gameVersion: "1.21.60.21" }],
      data: [{ channel: "preview", root: "C:/Users/u/AppData/Roaming/Minecraft Bedrock Preview" }],
    },
  },
  both: {
    ...officialDetect,
    detection: {
      installs: [release, { ...release, channel: "preview", gameVersion: "1.21.60.21" }],
      data: [releaseRoot],
    },
  },
  unofficial: {
    ...officialDetect,
    detection: { installs: [{ ...release, official: false, signatureKind: "Developer" }], data: [releaseRoot] },
  },
  none: {
    detection: { installs: [], data: [] },
    places: { packsRoot: null, worldsDir: null },
    gameRunning: false,
    channel: "release",
  },
  noData: { ...officialDetect, detection: { ...officialDetect.detection, data: [] }, places: { packsRoot: null, worldsDir: null } },
};
