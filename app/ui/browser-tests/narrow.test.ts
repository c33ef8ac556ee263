// Layout at the narrowest window (900 × 560) in languages with long words and
// in Arabic: server rows give their name and address room before anything
// else, card buttons share a row where they fit, headings keep their buttons
// on their line, a world's seed stays whole, every screen opens at its top and
// a dialog opens at its top. One page per language walks the screens.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { expectClean, Harness, type Fixture, type Session } from "./harness";
import { withScreen } from "./screens-support";

const h = new Harness();
beforeAll(() => h.start());
afterAll(() => h.stop());

const NARROWEST = { width: 900, height: 560 };
const LONG = ["de", "ru", "ar"] as const;

interface Box {
  top: number;
  bottom: number;
  left: number;
  right: number;
  width: number;
}

async function box(s: Session, selector: string): Promise<Box> {
  return s.page
    .locator(selector)
    .first()
    .evaluate((el) => {
      const r = el.getBoundingClientRect();
      return { top: r.top, bottom: r.bottom, left: r.left, right: r.right, width: r.width };
    });
}

const middle = (b: Box) => (b.top + b.bottom) / 2;
/** Whether the vertical middle of `b` lies on the line that `line` takes. */
const onLineOf = (b: Box, line: Box) => middle(b) > line.top && middle(b) < line.bottom;

/** One page for the tests of a describe block, opened before them and checked clean after them. */
function sharedPage(fixture: Fixture, opts: Parameters<Harness["open"]>[1]): () => Session {
  let s: Session | undefined;
  beforeAll(async () => {
    s = await h.open(fixture, opts);
  });
  afterAll(async () => {
    if (!s) return;
    try {
      expectClean(s);
    } finally {
      await s.close();
    }
  });
  return () => s!;
}

/** Opens a screen from the rail and waits for `shown`. */
async function go(s: Session, screen: string, shown: string) {
  await s.page.click(`[data-nav="${screen}"]`);
  await s.page.locator(`[data-screen="${screen}"] ${shown}`).first().waitFor();
}

const server = (n: number, title: string, host: string) => ({
  id: `s${n}`,
  title,
  host,
  port: 19132,
  version: "1.21.50",
  thumb: null,
  url: `https://orvanta.net/servers/s${n}`,
});
const hit = (id: string) => ({
  id,
  sub: "addons",
  title: `Item ${id}`,
  url: `https://orvanta.net/p/${id}`,
  source_url: null,
  thumb: null,
  action: null,
  data: null,
  installable: true,
  files_count: 1,
  compat: "ok",
});
const pack = (i: number) => ({
  dir: `C:/x/packs/resource_packs/p${i}`,
  folder: `p${i}`,
  location: "resource_packs",
  kind: "resources",
  development: false,
  uuid: `u${i}`,
  version: { parts: [1, 0, 0], pre: null },
  name: `Pack ${i}`,
  description: "",
  minEngine: null,
  hasScript: false,
  experimental: false,
  icon: null,
  broken: null,
  managed: null,
});
const SEED = "-1234567890123456789";
const world = {
  id: "w1",
  dir: "C:/x/minecraftWorlds/w1",
  name: "My Survival World",
  icon: null,
  gameType: 0,
  seed: 0,
  lastPlayed: 1_700_000_000,
  version: "1.21.50",
  size: 300 * 1024 * 1024,
  experiments: true,
  broken: null,
};
const CHECK = {
  path: "/home/u/Downloads/Ultra Detailed Textures Collection.mcaddon",
  report: {
    fileName: "Ultra Detailed Textures Collection.mcaddon",
    archiveKind: "mcaddon",
    packs: ["Textures", "Behaviours", "Mobs", "Blocks"].map((n, i) => ({
      name: `Ultra ${n}`,
      uuid: `u${i}`,
      version: "1.0.0",
      kind: i % 2 ? "behavior" : "resources",
      minEngine: "1.21.0",
      hasScript: i % 2 === 1,
      experimental: false,
      installedVersion: null,
    })),
    worlds: ["Sky Island"],
    issues: [
      { level: "warn", code: "needsExperimental", pack: "Ultra Behaviours", vars: {} },
      { level: "info", code: "updatesInstalled", pack: "Ultra Mobs", vars: { installed: "0.9.0", new: "1.0.0" } },
    ],
    installable: true,
    repackAs: null,
  },
  canInstall: true,
  gameRunning: true,
  title: null,
  source: "file:Ultra Detailed Textures Collection.mcaddon",
};

const HITS = ["a", "b", "c", "d", "e", "f", "g", "h"].map(hit);
const REPLIES = {
  servers_list: {
    total: 2,
    rows: [server(1, "Castle Siege Network", "play.castle-siege.example"), server(2, "Sky Island Adventures", "127.0.0.1")],
  },
  server_ping: { motd: "Welcome", latencyMs: 42, online: 12345, max: 20000, version: "1.21.50" },
  hub_bedrock: { total: HITS.length, hits: HITS },
  worlds_list: {
    raw: JSON.stringify({
      dir: "C:/x",
      worlds: [world],
      backups: [{ path: "C:/b/a-1.mcworld", file: "a-1.mcworld", size: 1536, modified: 1_700_000_000 }],
    }).replace('"seed":0', `"seed":${SEED}`),
  },
  list_packs: [pack(1)],
  pick_package: CHECK.path,
  check_package: CHECK,
};

/** Whether Install and Orvanta share a row in every card, and stay inside it. */
const cardRows = (s: Session) =>
  s.page.locator("[data-hub]").evaluateAll((cards) =>
    cards.map((card) => {
      const install = card.querySelector("[data-hub-install]")!.getBoundingClientRect();
      const open = card.querySelector("[data-hub-open]")!.getBoundingClientRect();
      const body = card.querySelector(".bd")!.getBoundingClientRect();
      return {
        oneRow: Math.abs(install.top - open.top) < 0.5,
        inside: [install, open].every((b) => b.left >= body.left - 0.5 && b.right <= body.right + 0.5),
      };
    }),
  );

/** Below this the name and the address are squeezed; the pills and then the buttons give way first. */
const READABLE = 200;

describe.each(LONG)("%s at the narrowest window", (code) => {
  const page = sharedPage({ settings: { language: code }, replies: REPLIES }, { query: "?s=servers", viewport: NARROWEST });

  it("servers: name and address keep a readable width; the pills move below them, the buttons stay beside them", async () => {
    const s = page();
    await s.page.locator('[data-ping="ok"]').first().waitFor();
    for (const host of ["play.castle-siege.example", "127.0.0.1"]) {
      const row = `[data-server="${host}"]`;
      const [name, address, pills, join, line] = await Promise.all([
        box(s, `${row} .nm`),
        box(s, `${row} .mono`),
        box(s, `${row} [data-ping]`),
        box(s, `${row} [data-join]`),
        box(s, row),
      ]);
      for (const [what, b] of [["name", name], ["address", address]] as const) {
        expect(b.width, `${host}: ${what}`).toBeGreaterThanOrEqual(READABLE);
      }
      const cut = await s.page
        .locator(`${row} .nm, ${row} .mono`)
        .evaluateAll((els) => els.filter((e) => e.scrollWidth > e.clientWidth + 0.5).map((e) => e.textContent));
      expect(cut, host).toEqual([]);
      // The pills below the name and the address; the buttons still beside them, not below.
      expect(pills.top, host).toBeGreaterThanOrEqual(address.bottom - 0.5);
      expect(join.top, host).toBeLessThan(pills.top);
      for (const b of [name, address, pills, join]) {
        expect(b.left).toBeGreaterThanOrEqual(line.left - 0.5);
        expect(b.right).toBeLessThanOrEqual(line.right + 0.5);
      }
    }
  });

  it("discover: Install and Orvanta share one row", async () => {
    const s = page();
    await go(s, "discover", "[data-hub]");
    expect(await cardRows(s)).toEqual(HITS.map(() => ({ oneRow: true, inside: true })));
  });

  it("worlds: the detail line shows the whole seed; the backups' Open folder stands on its heading's line", async () => {
    const s = page();
    await go(s, "worlds", "[data-world]");
    const detail = s.page.locator('[data-world="w1"] [data-world-detail]');
    const seedShown = await detail.evaluate((el, seed) => {
      // The seed's own characters, measured where they are laid out.
      const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
      for (let n = walker.nextNode(); n; n = walker.nextNode()) {
        const at = (n.textContent ?? "").indexOf(seed);
        if (at < 0) continue;
        const range = document.createRange();
        range.setStart(n, at);
        range.setEnd(n, at + seed.length);
        const r = range.getBoundingClientRect();
        const b = el.getBoundingClientRect();
        return r.left >= b.left - 0.5 && r.right <= b.right + 0.5 && r.top >= b.top - 0.5 && r.bottom <= b.bottom + 0.5;
      }
      return false;
    }, SEED);
    expect(seedShown).toBe(true);
    const [heading, button] = await Promise.all([box(s, '[data-screen="worlds"] h2'), box(s, "[data-open-backups]")]);
    expect(onLineOf(button, heading) && onLineOf(heading, button), JSON.stringify({ heading, button })).toBe(true);
  });

  it("settings: Look for Minecraft again stands on its heading's line", async () => {
    const s = page();
    await go(s, "settings", "[data-recheck]");
    const [heading, button] = await Promise.all([box(s, "[data-set-minecraft] h2"), box(s, "[data-recheck]")]);
    expect(onLineOf(button, heading) && onLineOf(heading, button), JSON.stringify({ heading, button })).toBe(true);
  });

  it("library: the check dialog opens at its top, with the focus on Cancel", async () => {
    const s = page();
    const p = s.page;
    await go(s, "library", "[data-pack]");
    await p.click("[data-install-file]");
    await p.locator("[data-chk-list]").waitFor();
    const dlg = p.locator(".dlg");
    // The dialog is taller than the window, so it scrolls.
    expect(await dlg.evaluate((d) => d.scrollHeight > d.clientHeight)).toBe(true);
    expect(await p.evaluate(() => document.activeElement?.closest(".foot") !== null)).toBe(true);
    expect(await dlg.evaluate((d) => d.scrollTop)).toBe(0);
    const [inner, heading] = await Promise.all([box(s, ".dlg"), box(s, "#chk-h")]);
    expect(heading.top).toBeGreaterThanOrEqual(inner.top);
    await p.keyboard.press("Escape");
    await dlg.waitFor({ state: "detached" });
  });
});

describe("wider windows", () => {
  it("a server row keeps everything on one line where the window is wide enough", async () => {
    await withScreen(h, { replies: REPLIES }, { query: "?s=servers", viewport: { width: 1600, height: 900 } }, async (s) => {
      await s.page.locator('[data-ping="ok"]').first().waitFor();
      const row = '[data-server="play.castle-siege.example"]';
      const [name, pills, join, add] = await Promise.all([
        box(s, `${row} .nm`),
        box(s, `${row} [data-ping] .pill`),
        box(s, `${row} [data-join]`),
        box(s, `${row} [data-add]`),
      ]);
      const text = await box(s, `${row} .motd`);
      for (const b of [pills, join, add]) expect(b.top).toBeLessThan(text.bottom);
      expect(pills.left).toBeGreaterThan(name.left);
      expect(join.left).toBeGreaterThan(pills.right);
    });
  });

  it("discover cards put Install and Orvanta on one row at the usual widths, and one under the other, inside the card, where they do not fit", async () => {
    for (const [code, widths, oneRow] of [
      ["en", [900, 1180, 1366, 1600], true],
      ["de", [1366], false],
    ] as const) {
      await withScreen(h, { settings: { language: code }, replies: REPLIES }, { query: "?s=discover", viewport: NARROWEST }, async (s) => {
        await s.page.locator("[data-hub]").first().waitFor();
        for (const width of widths) {
          await s.page.setViewportSize({ width, height: 740 });
          expect(await cardRows(s), `${code} at ${width} px`).toEqual(HITS.map(() => ({ oneRow, inside: true })));
        }
      });
    }
  });

  it("a screen opened after one scrolled down shows its heading at the top", async () => {
    const hits = Array.from({ length: 30 }, (_, i) => hit(`h${i}`));
    const replies = { hub_bedrock: { total: 30, hits }, list_packs: Array.from({ length: 30 }, (_, i) => pack(i)) };
    await withScreen(h, { replies }, { query: "?s=discover", viewport: NARROWEST }, async (s) => {
      const p = s.page;
      await p.locator("[data-hub]").first().waitFor();
      await p.locator("[data-hub]").last().scrollIntoViewIfNeeded();
      expect(await p.locator("main").evaluate((m) => m.scrollTop)).toBeGreaterThan(0);
      for (const [next, shown] of [
        ["library", "[data-pack]"],
        ["discover", "[data-hub]"],
      ]) {
        await go(s, next, shown);
        expect(await p.locator("main").evaluate((m) => m.scrollTop), next).toBe(0);
        const [main, heading] = await Promise.all([box(s, "main"), box(s, `[data-screen="${next}"] h1`)]);
        expect(heading.top, next).toBeGreaterThanOrEqual(main.top);
        await p.locator("main").evaluate((m) => m.scrollTo(0, m.scrollHeight));
      }
    });
  });
});
