// Texts that come from packs, worlds, the catalogue, servers and the back end,
// shown in Arabic at the narrowest window: each takes its direction from its
// own text, so a Latin title cut for room keeps its start and ends in the
// ellipsis, a log line keeps its order and a negative seed keeps its sign.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { expectClean, Harness, type Session } from "./harness";
import { rejection, withScreen } from "./screens-support";

const h = new Harness();
beforeAll(() => h.start());
afterAll(() => h.stop());

const NARROWEST = { width: 900, height: 560 };
const LONG_TITLE = "Realistic Water Shaders for Bedrock with Waving Plants and Volumetric Clouds";
/** Longer than any row is wide at the narrowest window. */
const LONGER = `${LONG_TITLE}, ${LONG_TITLE}`;

const pack = (folder: string, name: string) => ({
  dir: `C:/x/packs/resource_packs/${folder}`,
  folder,
  location: "resource_packs",
  kind: "resources",
  development: false,
  uuid: folder,
  version: { parts: [1, 0, 0], pre: null },
  name,
  description: "",
  minEngine: null,
  hasScript: false,
  experimental: false,
  icon: null,
  broken: null,
  managed: null,
});

const check = {
  path: "/home/u/Downloads/water.mcpack",
  report: {
    fileName: "water.mcpack",
    archiveKind: "mcpack",
    packs: [{ name: LONG_TITLE, uuid: "a", version: "1.0.0", kind: "resources", minEngine: null, hasScript: false, experimental: false, installedVersion: null }],
    worlds: [],
    issues: [],
    installable: true,
    repackAs: null,
  },
  canInstall: true,
  gameRunning: false,
  title: null,
  source: "file:water.mcpack",
};

const SEED = "-1234567890123456789";
const worldsReply = {
  raw: JSON.stringify({
    dir: "C:/x",
    worlds: [
      {
        id: "w1",
        dir: "C:/x/w1",
        name: LONG_TITLE,
        icon: null,
        gameType: 0,
        seed: 0,
        lastPlayed: null,
        version: "1.21.50",
        size: 2048,
        experiments: false,
        broken: null,
      },
    ],
    backups: [{ path: "C:/b/x.mcworld", file: `${LONGER}-20240101-120000.mcworld`, size: 1536, modified: 1_700_000_000 }],
  }).replace('"seed":0', `"seed":${SEED}`),
};

const REPLIES = {
  hub_bedrock: {
    total: 1,
    hits: [
      {
        id: "a",
        sub: "addons",
        title: LONG_TITLE,
        url: "https://orvanta.net/p/a",
        source_url: null,
        thumb: null,
        action: null,
        data: null,
        installable: true,
        files_count: 1,
        compat: "ok",
      },
    ],
  },
  servers_list: {
    total: 1,
    rows: [{ id: "s1", title: LONG_TITLE, host: "h1.example", port: 19132, version: null, thumb: null, url: "https://orvanta.net/servers/s1" }],
  },
  server_ping: { motd: `Welcome to the ${LONG_TITLE} server`, latencyMs: 42, online: 1, max: 20, version: "1.21.50" },
  list_packs: [pack("water", LONGER)],
  pick_package: check.path,
  check_package: check,
  worlds_list: worldsReply,
  doctor_run: [
    {
      id: "contentLogErrors",
      severity: "warn",
      params: { count: "2", sample: "[Texture] missing water.png.\n[Json] bad blocks.json (line 3)." },
      fix: "openFolder",
    },
  ],
  reports_pending: [{ id: "r1", created: "2026-12-14T10:00:00Z", payload: { kind: "install_fail", signature: `${LONGER}: archive` } }],
};

/**
 * A box that cuts its text with an ellipsis: its text, whether it is cut, the
 * direction it lays its text out in (which decides the end that is cut), and
 * whether the text's first letter is painted inside it.
 */
async function cutBox(s: Session, selector: string) {
  return s.page
    .locator(selector)
    .first()
    .evaluate((el) => {
      const range = document.createRange();
      const first = document.createTreeWalker(el, NodeFilter.SHOW_TEXT).nextNode()!;
      const at = (first.textContent ?? "").search(/\S/);
      range.setStart(first, at);
      range.setEnd(first, at + 1);
      const letter = range.getBoundingClientRect();
      const box = el.getBoundingClientRect();
      const cs = getComputedStyle(el);
      return {
        ellipsis: cs.textOverflow === "ellipsis",
        cut: el.scrollWidth > el.clientWidth + 0.5,
        direction: cs.direction,
        firstLetterShown: letter.left >= box.left - 0.5 && letter.right <= box.right + 0.5,
      };
    });
}

/** Whether the first occurrence of `a` in the element's text is painted left of the first occurrence of `b`. */
async function leftOf(s: Session, selector: string, a: string, b: string) {
  return s.page
    .locator(selector)
    .first()
    .evaluate(
      (el, [a, b]) => {
        const x = (needle: string) => {
          const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
          for (let n = walker.nextNode(); n; n = walker.nextNode()) {
            const at = (n.textContent ?? "").indexOf(needle);
            if (at < 0) continue;
            const r = document.createRange();
            r.setStart(n, at);
            r.setEnd(n, at + 1);
            return r.getBoundingClientRect().left;
          }
          throw new Error(`"${needle}" is not in "${el.textContent}"`);
        };
        return x(a) < x(b);
      },
      [a, b] as const,
    );
}

/** Opens a screen from the rail and waits for `shown`. */
async function go(s: Session, screen: string, shown: string) {
  await s.page.click(`[data-nav="${screen}"]`);
  await s.page.locator(shown).first().waitFor();
}

// One page in Arabic walks the screens; the tests below run in order on it.
let page: Session;
beforeAll(async () => {
  page = await h.open({ settings: { language: "ar" }, replies: REPLIES }, { query: "?s=library", viewport: NARROWEST });
  await page.page.locator("[data-pack]").waitFor();
});
afterAll(async () => {
  try {
    expectClean(page);
  } finally {
    await page.close();
  }
});

describe("Arabic at the narrowest window: cut Latin texts keep their start and end in the ellipsis", () => {
  const cases: Array<{ screen: string; what: string; selector: string; open?: (s: Session) => Promise<void> }> = [
    { screen: "library", what: "a pack's name", selector: "[data-pack] .nm" },
    {
      screen: "library",
      what: "a pack's name in the check dialog",
      selector: "[data-chk-list] .nm",
      open: (s) => s.page.click("[data-install-file]"),
    },
    { screen: "discover", what: "a catalogue title", selector: "[data-hub] .nm" },
    { screen: "servers", what: "a server's name", selector: "[data-server] .nm" },
    { screen: "servers", what: "a server's message", selector: "[data-motd]" },
    { screen: "worlds", what: "a world's name", selector: "[data-world] .nm" },
    { screen: "worlds", what: "a backup's file name", selector: "[data-backup-file] .nm" },
    { screen: "doctor", what: "a waiting report's signature", selector: "[data-pending] .mt" },
  ];

  it.each(cases)("$what ($screen)", async ({ screen, selector, open }) => {
    if (await page.page.locator(".dlg").count()) {
      await page.page.keyboard.press("Escape");
      await page.page.locator(".dlg").waitFor({ state: "detached" });
    }
    await go(page, screen, `[data-screen="${screen}"]`);
    await open?.(page);
    await page.page.locator(selector).first().waitFor();
    await expect.poll(() => page.page.locator(selector).first().innerText()).toContain("Realistic");
    expect(await cutBox(page, selector)).toEqual({ ellipsis: true, cut: true, direction: "ltr", firstLetterShown: true });
  });
});

describe("Arabic: texts of the back end keep their own order", () => {
  it("a negative seed keeps its minus sign before its digits", async () => {
    const detail = '[data-world="w1"] [data-world-detail]';
    await go(page, "worlds", detail);
    expect(await leftOf(page, detail, "-1", "12345")).toBe(true);
  });

  it("content-log lines read left to right, each on its own line", async () => {
    const body = '[data-finding="contentLogErrors"] [data-finding-body]';
    await go(page, "doctor", body);
    // The opening bracket stays before the word it opens, the closing one after it.
    expect(await leftOf(page, body, "[T", "Texture")).toBe(true);
    expect(await leftOf(page, body, "[J", "Json")).toBe(true);
    expect(await leftOf(page, body, "3", ")")).toBe(true);
  });

  it("an error's own message reads left to right", async () => {
    await page.page.evaluate(
      (failure) => window.__ORVB_STUB_BRIDGE__!.setFailure("doctor_run", failure),
      rejection("io", "Could not read the folder (access denied)."),
    );
    await go(page, "worlds", '[data-screen="worlds"]');
    await go(page, "doctor", '[data-screen="doctor"]');
    await page.page.locator(".err p").waitFor({ timeout: 10_000 });
    expect(await page.page.locator(".err p").evaluate((el) => getComputedStyle(el).direction)).toBe("ltr");
    expect(await leftOf(page, ".err p", "C", ".")).toBe(true);
    expect(await leftOf(page, ".err p", "C", ")")).toBe(true);
  });
});

describe("Arabic: a Latin text that fits stands at the start of the right-to-left page", () => {
  // Short Latin texts in rows, cards, the settings and the check dialog.
  const short = {
    ...REPLIES,
    hub_bedrock: { total: 1, hits: [{ ...REPLIES.hub_bedrock.hits[0], title: "Furniture Mod" }] },
    servers_list: { total: 1, rows: [{ ...REPLIES.servers_list.rows[0], title: "Castle Siege", host: "play.example" }] },
    server_ping: { ...REPLIES.server_ping, motd: "Welcome" },
    worlds_list: { raw: worldsReply.raw.replace(`${LONGER}-20240101-120000.mcworld`, "Castle-1.mcworld") },
    check_package: { ...check, path: "/home/u/w.mcpack" },
  };
  const cases: Array<{ screen: string; what: string; selector: string; open?: (s: Session) => Promise<void> }> = [
    { screen: "discover", what: "a catalogue title", selector: "[data-hub] .nm" },
    { screen: "servers", what: "a server's name", selector: "[data-server] .nm" },
    { screen: "servers", what: "a server's address", selector: "[data-server] .mono" },
    { screen: "servers", what: "a server's message", selector: "[data-motd]" },
    { screen: "worlds", what: "a backup's file name", selector: "[data-backup-file] .nm" },
    { screen: "settings", what: "the game's package name", selector: "[data-set-minecraft] .mono" },
    { screen: "settings", what: "a folder's path", selector: "[data-folder] .mono" },
    {
      screen: "library",
      what: "the picked file's path in the check dialog",
      selector: ".dlg p.mono",
      open: (s) => s.page.click("[data-install-file]"),
    },
  ];

  it("each at the right of its box, not across it at the left", async () => {
    await withScreen(h, { settings: { language: "ar" }, replies: short }, { query: "?s=library", viewport: NARROWEST }, async (s) => {
      const placed: Record<string, boolean> = {};
      for (const { screen, what, selector, open } of cases) {
        await go(s, screen, `[data-screen="${screen}"]`);
        await open?.(s);
        const el = s.page.locator(selector).first();
        await el.waitFor();
        placed[what] = await el.evaluate((e) => {
          const range = document.createRange();
          range.selectNodeContents(e);
          const text = range.getBoundingClientRect();
          const box = e.getBoundingClientRect();
          const end = box.right - parseFloat(getComputedStyle(e).paddingRight);
          return e.scrollWidth <= e.clientWidth + 0.5 && Math.abs(text.right - end) < 1;
        });
      }
      expect(placed).toEqual(Object.fromEntries(cases.map((c) => [c.what, true])));
    });
  });
});
