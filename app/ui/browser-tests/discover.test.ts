// The discover screen in the real browser with the stand-in bridge: search
// timing, sections and sorts, paging, cards, thumbnails and installing.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { freezeClock, Harness, type Fixture, type Session } from "./harness";
import { argsOf, lastToast, rejection, withScreen } from "./screens-support";

const h = new Harness();
beforeAll(() => h.start());
afterAll(() => h.stop());

const PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=",
  "base64",
);

function hit(id: string, over: Record<string, unknown> = {}) {
  return {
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
    ...over,
  };
}

const many = (n: number, from = 0, over: Record<string, unknown> = {}) =>
  Array.from({ length: n }, (_, i) => hit(`h${from + i}`, over));

/** Page replies for one search command: `pages[i]` is the JSON text of page i + 1's hits, sent unchanged. */
async function hubReplies(s: Session, cmd: "hub_bedrock" | "hub_search", total: number, pages: string[], limit = 30) {
  await s.page.evaluate(
    ({ cmd, total, pages, limit }) => {
      window.__ORVB_STUB_BRIDGE__!.setReply(cmd, (a: Record<string, unknown>) => {
        const page = Number(a.page);
        const hits = pages[page - 1] ?? "[]";
        return {
          raw:
            cmd === "hub_search"
              ? `{"query":"","total":${total},"page":${page},"limit":${limit},"took_ms":3,"match":null,"hits":${hits}}`
              : `{"total":${total},"hits":${hits}}`,
        };
      });
    },
    { cmd, total, pages, limit },
  );
}

const json = (hits: unknown[]) => JSON.stringify(hits);

/** Opens the library, sets the catalogue's replies, then goes to discover. */
async function openDiscover(
  fixture: Fixture,
  opts: Parameters<Harness["open"]>[1],
  setup: (s: Session) => Promise<void>,
  run: (s: Session) => Promise<void>,
  allowed: RegExp[] = [],
) {
  await withScreen(
    h,
    { ...fixture, replies: { list_packs: [], ...(fixture.replies ?? {}) } },
    opts,
    async (s) => {
      await s.page.locator('[data-screen="library"]').waitFor();
      await setup(s);
      await s.page.click('[data-nav="discover"]');
      await s.page.locator('[data-screen="discover"]').waitFor();
      await run(s);
    },
    allowed,
  );
}

const cards = (s: Session) => s.page.locator("[data-hub]");

describe("search timing", () => {
  it("searches once after a 350 ms pause, trimmed; typing within the pause cancels the timer", async () => {
    await openDiscover(
      {},
      { clock: true },
      (s) => hubReplies(s, "hub_bedrock", 1, [json([hit("a")])]),
      async (s) => {
        const p = s.page;
        await argsOf(s, "hub_bedrock", 1);
        await cards(s).first().waitFor();
        await freezeClock(s);
        await p.click("[data-disc-q]");
        await p.keyboard.type("creeper ");
        await p.clock.runFor(349);
        expect(await s.callsOf("hub_bedrock")).toHaveLength(1);
        await p.clock.runFor(2);
        expect((await argsOf(s, "hub_bedrock", 2))[1]).toEqual({ q: "creeper", kind: "addons", sort: "popular", page: 1 });
        await p.fill("[data-disc-q]", "");
        for (const ch of "zombi") {
          await p.keyboard.type(ch);
          await p.clock.runFor(100);
        }
        await p.clock.runFor(400);
        // The empty search is still cached; only "zombi" was asked for.
        expect((await argsOf(s, "hub_bedrock", 3))[2]).toEqual({ q: "zombi", kind: "addons", sort: "popular", page: 1 });
      },
    );
  });
});

describe("sections, sorts and paging", () => {
  it("asks each section through its own command and each sort as chosen", async () => {
    await openDiscover(
      {},
      {},
      async (s) => {
        await hubReplies(s, "hub_bedrock", 1, [json([hit("a")])]);
        await hubReplies(s, "hub_search", 1, [json([hit("b", { sub: "marketplace", compat: undefined })])]);
      },
      async (s) => {
        const p = s.page;
        const cases = [
          { sub: "maps", cmd: "hub_bedrock", args: { q: "", kind: "maps", sort: "popular", page: 1 }, note: null },
          { sub: "seeds", cmd: "hub_bedrock", args: { q: "", kind: "seeds", sort: "popular", page: 1 }, note: "Copy a seed" },
          { sub: "marketplace", cmd: "hub_search", args: { q: "", sub: "marketplace", sort: "popular", page: 1 }, note: "Marketplace items are only shown here" },
          { sub: "4d-bedrock-skins", cmd: "hub_search", args: { q: "", sub: "4d-bedrock-skins", sort: "popular", page: 1 }, note: null },
          { sub: "skinpacks", cmd: "hub_bedrock", args: { q: "", kind: "skinpacks", sort: "popular", page: 1 }, note: null },
        ];
        await argsOf(s, "hub_bedrock", 1);
        expect(await p.getAttribute('[data-sub="addons"]', "aria-pressed")).toBe("true");
        for (const c of cases) {
          const before = (await s.callsOf(c.cmd)).length;
          await p.click(`[data-sub="${c.sub}"]`);
          expect((await argsOf(s, c.cmd, before + 1)).at(-1), c.sub).toEqual(c.args);
          expect(await p.getAttribute(`[data-sub="${c.sub}"]`, "class")).toBe("chip on");
          const notes = await p.locator('[data-screen="discover"] .note.acc').allInnerTexts();
          expect(notes.length, c.sub).toBe(c.note ? 1 : 0);
          if (c.note) expect(notes[0]).toContain(c.note);
        }
        expect(await p.locator("[data-disc-sort] option").allInnerTexts()).toEqual(["Most popular", "Best match", "Recently updated", "Name"]);
        await p.selectOption("[data-disc-sort]", "updated");
        expect((await argsOf(s, "hub_bedrock", 5)).at(-1)).toEqual({ q: "", kind: "skinpacks", sort: "updated", page: 1 });
      },
    );
  });

  it.each([
    { name: "general group, 65 hits by 30", sub: "4d-bedrock-skins", cmd: "hub_search" as const, total: 65, sizes: [30, 30, 5], shown: "65 results" },
    { name: "Bedrock group, 30 hits", sub: "addons", cmd: "hub_bedrock" as const, total: 30, sizes: [30], shown: "30 results" },
    { name: "Bedrock group, 1234 hits", sub: "maps", cmd: "hub_bedrock" as const, total: 1234, sizes: [30, 30], shown: "1,234 results" },
  ])("pages on Load more only: $name", async ({ sub, cmd, total, sizes, shown }) => {
    const pages = sizes.map((n, i) => json(many(n, i * 100, { sub: sub === "4d-bedrock-skins" ? sub : "addons" })));
    await openDiscover(
      {},
      {},
      (s) => hubReplies(s, cmd, total, pages),
      async (s) => {
        const p = s.page;
        if (sub !== "addons") await p.click(`[data-sub="${sub}"]`);
        const more = p.locator("[data-disc-more]");
        let expected = 0;
        for (const [i, n] of sizes.entries()) {
          if (i > 0) await more.click();
          expected += n;
          await expect.poll(() => cards(s).count()).toBe(expected);
          expect((await s.callsOf(cmd)).map((c) => c.args.page).filter((x) => x !== undefined).at(-1)).toBe(i + 1);
        }
        expect(await p.locator("[data-disc-results]").innerText()).toBe(shown);
        const lastPage = sizes.length * 30 >= total;
        expect(await more.count()).toBe(lastPage ? 0 : 1);
        // Nothing loads on scrolling.
        const calls = (await s.callsOf(cmd)).length;
        await p.locator("main").evaluate((el) => el.scrollTo(0, el.scrollHeight));
        await p.waitForTimeout(300);
        expect(await s.callsOf(cmd)).toHaveLength(calls);
      },
    );
  });

  it("shows a repeated search from the cache and starts afresh on coming back", async () => {
    await openDiscover(
      {},
      {},
      (s) => hubReplies(s, "hub_bedrock", 1, [json([hit("a")])]),
      async (s) => {
        const p = s.page;
        await cards(s).first().waitFor();
        await p.click('[data-sub="maps"]');
        await argsOf(s, "hub_bedrock", 2);
        await p.fill("[data-disc-q]", "x");
        await argsOf(s, "hub_bedrock", 3);
        await p.click('[data-nav="library"]');
        await p.click('[data-nav="discover"]');
        await cards(s).first().waitFor();
        expect(await p.inputValue("[data-disc-q]")).toBe("");
        expect(await p.getAttribute('[data-sub="addons"]', "aria-pressed")).toBe("true");
        await p.click('[data-sub="maps"]');
        await cards(s).first().waitFor();
        await p.waitForTimeout(400);
        expect(await s.callsOf("hub_bedrock")).toHaveLength(3);
      },
    );
  });

  it("an empty result shows the empty state", async () => {
    await openDiscover(
      {},
      {},
      (s) => hubReplies(s, "hub_bedrock", 0, ["[]"]),
      async (s) => {
        const empty = s.page.locator('[data-screen="discover"] .empty');
        await empty.waitFor();
        expect(await empty.innerText()).toContain("Nothing found");
        expect(await s.page.locator("[data-disc-results]").innerText()).toBe("0 results");
      },
    );
  });
});

describe("failures", () => {
  it("a search that cannot reach the catalogue shows the network line; retry fetches again", async () => {
    const failures = { hub_bedrock: rejection("http", "connect failed", "hubUnreachable") };
    await openDiscover(
      { failures },
      {},
      async () => undefined,
      async (s) => {
        const p = s.page;
        const panel = p.locator('[data-screen="discover"] .err');
        await panel.waitFor();
        expect(await panel.locator("p").innerText()).toBe("Can't reach Orvanta right now. Check your internet connection and try again.");
        await p.evaluate(() => window.__ORVB_STUB_BRIDGE__!.setFailure("hub_bedrock", undefined));
        await hubReplies(s, "hub_bedrock", 1, [json([hit("a")])]);
        await panel.getByRole("button", { name: "Try again" }).click();
        await cards(s).first().waitFor();
        expect(await panel.count()).toBe(0);
      },
    );
  });

  it("a failed Load more keeps the cards already loaded; retry asks for that page again", async () => {
    await openDiscover(
      {},
      {},
      (s) => hubReplies(s, "hub_bedrock", 45, [json(many(30))]),
      async (s) => {
        const p = s.page;
        await expect.poll(() => cards(s).count()).toBe(30);
        await p.evaluate(() => window.__ORVB_STUB_BRIDGE__!.setFailure("hub_bedrock", { code: "network", message: "reset", context: {} }));
        await p.click("[data-disc-more]");
        const panel = p.locator('[data-screen="discover"] .err');
        await panel.waitFor();
        expect(await cards(s).count()).toBe(30);
        await p.evaluate(() => window.__ORVB_STUB_BRIDGE__!.setFailure("hub_bedrock", undefined));
        await hubReplies(s, "hub_bedrock", 45, [json(many(30)), json(many(15, 100))]);
        await panel.getByRole("button", { name: "Try again" }).click();
        await expect.poll(() => cards(s).count()).toBe(45);
        expect((await s.callsOf("hub_bedrock")).at(-1)!.args.page).toBe(2);
      },
    );
  });
});

const SEED19 = "1234567890123456789";
const NEG19 = "-9223372036854775808";

/** Hits that exercise the card rules; the two long seeds go in as JSON numbers, unrounded. */
const CARD_HITS = json([
  hit("ok"),
  hit("newer", { compat: "newer", source_url: "https://orvanta.net/src/newer" }),
  hit("exp", { compat: "experimental" }),
  hit("unknown", { compat: "unknown" }),
  hit("nofiles", { files_count: 0 }),
  hit("market", { sub: "marketplace", compat: undefined }),
  hit("link", { action: "open.url" }),
  hit("seedobj", { action: "seed.copy", data: { seeds: [{ seed: 12345 }] } }),
  hit("seedempty", { action: "seed.copy", data: { seeds: [{ seed: "" }] } }),
  hit("seedplain", { action: "seed.copy", data: { seed: 777 } }),
  hit("seed19", { action: "seed.copy", data: { seeds: [{ seed: "@SEED19@" }] } }),
  hit("seedneg", { action: "seed.copy", data: { seed: "@NEG19@" } }),
  hit("odd", { sub: "wings", compat: undefined }),
  hit("raw", { sub: "something-else", compat: undefined }),
])
  .replace('"@SEED19@"', SEED19)
  .replace('"@NEG19@"', NEG19);

describe("cards", () => {
  it("show pills, section lines and buttons as each hit allows", async () => {
    await openDiscover(
      {},
      {},
      (s) => hubReplies(s, "hub_bedrock", 14, [CARD_HITS]),
      async (s) => {
        const p = s.page;
        await expect.poll(() => cards(s).count()).toBe(14);
        const card = (id: string) => p.locator(`[data-hub="${id}"]`);
        const table = [
          { id: "ok", compat: "pill compat ok:Works", install: true, seed: null, open: "Orvanta", sub: "Add-ons & textures" },
          { id: "newer", compat: "pill compat warn:Needs newer game", install: true, seed: null, open: "Orvanta", sub: "Add-ons & textures" },
          { id: "exp", compat: "pill compat warn:Experimental", install: true, seed: null, open: "Orvanta", sub: "Add-ons & textures" },
          { id: "unknown", compat: null, install: true, seed: null, open: "Orvanta", sub: "Add-ons & textures" },
          { id: "nofiles", compat: "pill compat ok:Works", install: false, seed: null, open: "Open on Orvanta", sub: "Add-ons & textures" },
          { id: "market", compat: null, install: false, seed: null, open: "Open on Orvanta", sub: "Marketplace" },
          { id: "link", compat: "pill compat ok:Works", install: false, seed: null, open: "Open on Orvanta", sub: "Add-ons & textures" },
          { id: "seedobj", compat: "pill compat ok:Works", install: false, seed: true, open: "Open on Orvanta", sub: "Add-ons & textures" },
          { id: "seedempty", compat: "pill compat ok:Works", install: false, seed: false, open: "Open on Orvanta", sub: "Add-ons & textures" },
          { id: "odd", compat: null, install: true, seed: null, open: "Orvanta", sub: "Wings" },
          { id: "raw", compat: null, install: true, seed: null, open: "Orvanta", sub: "something-else" },
        ];
        for (const row of table) {
          const c = card(row.id);
          const compat = await c.locator("[data-compat]").evaluateAll((els) => els.map((e) => `${e.className}:${e.textContent}`));
          expect(compat, row.id).toEqual(row.compat ? [row.compat] : []);
          expect(await c.locator("[data-hub-install]").count(), row.id).toBe(row.install ? 1 : 0);
          expect(await c.locator("[data-seed-copy]").count(), row.id).toBe(row.seed ? 1 : 0);
          expect(await c.locator("[data-hub-open]").innerText(), row.id).toBe(row.open);
          expect(await c.locator("[data-hub-open]").getAttribute("title")).toBe("Open on Orvanta");
          expect(await c.locator(".mt").innerText(), row.id).toBe(row.sub);
          expect(await c.locator(".nm").getAttribute("title")).toBe(`Item ${row.id}`);
        }
        expect(await card("market").locator(".pill.acc").innerText()).toBe("Official Marketplace");
        expect(await card("newer").locator("[data-compat]").getAttribute("title")).toBe("Made for a newer Minecraft than the one you have.");
      },
    );
  });

  it("copies seeds exactly, 19 digits included", async () => {
    await openDiscover(
      {},
      {},
      async (s) => {
        await s.context.grantPermissions(["clipboard-read", "clipboard-write"]);
        await hubReplies(s, "hub_bedrock", 14, [CARD_HITS]);
      },
      async (s) => {
        const p = s.page;
        for (const [id, seed] of [["seedobj", "12345"], ["seedplain", "777"], ["seed19", SEED19], ["seedneg", NEG19]]) {
          await p.locator(`[data-hub="${id}"] [data-seed-copy]`).click();
          await expect.poll(() => p.evaluate(() => navigator.clipboard.readText())).toBe(seed);
          expect(await lastToast(s, "ok")).toContain(`Seed ${seed} copied`);
        }
      },
    );
  });

  it("opens the item's page: its source address when set, else its address; a refusal is a bad toast", async () => {
    await openDiscover(
      { failures: {} },
      {},
      (s) => hubReplies(s, "hub_bedrock", 14, [CARD_HITS]),
      async (s) => {
        const p = s.page;
        await p.locator('[data-hub="newer"] [data-hub-open]').click();
        await p.locator('[data-hub="ok"] [data-hub-open]').click();
        expect(await argsOf(s, "open_orm", 2)).toEqual([{ url: "https://orvanta.net/src/newer" }, { url: "https://orvanta.net/p/ok" }]);
        await p.evaluate(() => window.__ORVB_STUB_BRIDGE__!.setFailure("open_orm", { code: "unsupported", message: "not the maker's site", context: {} }));
        await p.locator('[data-hub="ok"] [data-hub-open]').click();
        expect(await lastToast(s, "bad")).toContain("not the maker's site");
      },
    );
  });
});

describe("thumbnails", () => {
  const thumbs = json([
    hit("t1", { thumb: "https://cdn.example.test/t1.png" }),
    hit("t2", { thumb: "https://cdn.example.test/broken.png" }),
    hit("t3", { thumb: "http://cdn.example.test/plain.png" }),
    hit("t4", { thumb: "orvb-file://localhost/C%3A%2Fsecret.png" }),
    hit("t5"),
  ]);

  it.each([
    { name: "normal mode", lowSpec: false, requested: ["https://cdn.example.test/broken.png", "https://cdn.example.test/t1.png"], images: ["t1"] },
    { name: "low-end mode", lowSpec: true, requested: [], images: [] },
  ])("$name: only https thumbnails, lazily and without a referrer", async ({ lowSpec, requested, images }) => {
    const seen: Array<{ url: string; referer?: string }> = [];
    await openDiscover(
      { settings: { lowSpec } },
      {},
      async (s) => {
        // Nothing leaves the machine: every request off the page's own server is answered here.
        await s.context.route(
          (url) => !url.href.startsWith("http://127.0.0.1"),
          (route) => {
            const req = route.request();
            seen.push({ url: req.url(), referer: req.headers()["referer"] });
            return req.url().includes("broken") ? route.abort("failed") : route.fulfill({ body: PNG, contentType: "image/png" });
          },
        );
        await hubReplies(s, "hub_bedrock", 5, [thumbs]);
      },
      async (s) => {
        const p = s.page;
        await expect.poll(() => cards(s).count()).toBe(5);
        await p.waitForTimeout(500);
        await expect.poll(() => p.locator("[data-hub] img").evaluateAll((els) => els.map((e) => e.closest("[data-hub]")!.getAttribute("data-hub")))).toEqual(images);
        expect(seen.map((r) => r.url).sort()).toEqual(requested);
        expect(seen.every((r) => r.referer === undefined)).toBe(true);
        if (!lowSpec) {
          const img = p.locator('[data-hub="t1"] img');
          expect(await img.getAttribute("loading")).toBe("lazy");
          expect(await img.getAttribute("referrerpolicy")).toBe("no-referrer");
        }
        expect(await p.locator("[data-hub] .noart").count()).toBe(5 - images.length);
      },
      [/ERR_FAILED|Failed to load resource/],
    );
  });
});

describe("installing from the catalogue", () => {
  const CHECK = {
    path: "/home/u/.orvb/library/orv-stone/stone.mcpack",
    report: {
      fileName: "stone.mcpack",
      archiveKind: "mcpack",
      packs: [{ name: "Stone", uuid: "s", version: "1.0.0", kind: "resources", minEngine: null, hasScript: false, experimental: false, installedVersion: null }],
      worlds: [],
      issues: [],
      installable: true,
      repackAs: null,
    },
    canInstall: true,
    gameRunning: false,
    title: "Stone Age",
    source: "hub:orv-stone",
  };

  it("downloads with every Install waiting, then opens the check dialog and installs with the catalogue source", async () => {
    const replies = { hub_prepare: CHECK, install_package: { check: CHECK.report, items: [{}] } };
    await openDiscover(
      { replies, hold: ["hub_prepare"] },
      {},
      (s) => hubReplies(s, "hub_bedrock", 3, [json([hit("orv-stone"), hit("b"), hit("c")])]),
      async (s) => {
        const p = s.page;
        await p.locator('[data-hub="orv-stone"] [data-hub-install]').click();
        await expect.poll(() => p.locator("footer.bar .prog").innerText()).toBe("Downloading…");
        expect(await p.locator("[data-hub-install]:enabled").count()).toBe(0);
        expect(await argsOf(s, "hub_prepare")).toEqual([{ id: "orv-stone" }]);
        await p.evaluate(() => window.__ORVB_STUB_BRIDGE__!.release("hub_prepare"));
        const dlg = p.getByRole("dialog", { name: "Check before installing" });
        await dlg.waitFor();
        expect(await dlg.locator(".sub").innerText()).toBe("Stone Age");
        expect(await p.locator("[data-hub-install]:enabled").count()).toBe(3);
        await p.click("[data-chk-install]");
        await dlg.waitFor({ state: "detached" });
        expect(await argsOf(s, "install_package")).toEqual([{ path: CHECK.path, source: "hub:orv-stone" }]);
        expect(await lastToast(s, "ok")).toContain("Installed 1 item(s)");
      },
    );
  });

  it("a failed download is a bad toast and opens no dialog", async () => {
    const failures = { hub_prepare: rejection("http", "429 Too Many Requests", "hubRateLimited") };
    await openDiscover(
      { failures },
      {},
      (s) => hubReplies(s, "hub_bedrock", 1, [json([hit("a")])]),
      async (s) => {
        const p = s.page;
        await p.locator("[data-hub-install]").click();
        expect(await lastToast(s, "bad")).toContain("429 Too Many Requests");
        expect(await p.getByRole("dialog").count()).toBe(0);
        await expect.poll(() => p.locator("[data-hub-install]").isEnabled()).toBe(true);
      },
    );
  });
});
