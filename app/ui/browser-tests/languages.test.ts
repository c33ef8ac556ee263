// The page in other languages at the narrowest window: the frame and the
// library with its check dialog in languages with long words (German, Russian)
// and in Arabic, right to left, then every screen in each of the fifteen
// languages. No English is left but the reviewed texts, every text stays
// inside its box, rail labels shrink and then wrap, and Arabic mirrors the
// layout while the product name and the disclaimer stay English, left to right.
import { readdirSync, readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import en from "../src/i18n/en";
import { sameAsEnglish } from "../tests/locale-allow";
import { Harness, screenshotPath, type Session } from "./harness";
import { lastToast, rejection, withScreen } from "./screens-support";
import { pageDir } from "./server";

const h = new Harness();
beforeAll(() => h.start());
afterAll(() => h.stop());

const NARROWEST = { width: 900, height: 560 };
const dist = `${pageDir()}/assets`;
const dictionary = (code: string): Record<string, string> =>
  JSON.parse(readFileSync(fileURLToPath(new URL(`../src/i18n/locales/${code}.json`, import.meta.url)), "utf8"));

const v = (parts: number[]) => ({ parts, pre: null });
const pack = (folder: string, name: string, over: Record<string, unknown> = {}) => ({
  dir: `C:/x/packs/resource_packs/${folder}`,
  folder,
  location: "resource_packs",
  kind: "resources",
  development: false,
  uuid: folder,
  version: v([1, 0, 0]),
  name,
  description: "",
  minEngine: v([1, 21, 0]),
  hasScript: false,
  experimental: false,
  icon: null,
  broken: null,
  managed: null,
  ...over,
});

// Rows that carry every pill and mark a pack row can show.
const PACKS = [
  pack("faithful", "Faithful 32x — Ultra Detailed Textures for Survival Worlds", { managed: "file:faithful.mcpack" }),
  pack("mobs", "Better Mobs", { location: "behavior_packs", kind: "behavior", hasScript: true, experimental: true }),
  pack("dev", "Dev textures", { location: "development_resource_packs", development: true }),
  pack("odd", "Broken pack", { kind: "unknown", broken: "manifest.json: unexpected end" }),
];

const CHECK = {
  path: "/home/u/Downloads/Ultra Detailed Textures Collection.mcaddon",
  report: {
    fileName: "Ultra Detailed Textures Collection.mcaddon",
    archiveKind: "mcaddon",
    packs: [
      { name: "Ultra Textures", uuid: "a", version: "1.0.0", kind: "resources", minEngine: "1.22.0", hasScript: false, experimental: false, installedVersion: null },
      { name: "Ultra Behaviours", uuid: "b", version: "2.0.0", kind: "behavior", minEngine: "1.21.0", hasScript: true, experimental: true, installedVersion: "1.9.0" },
    ],
    worlds: ["Sky Island"],
    issues: [
      { level: "error", code: "gameTooOld", pack: "Ultra Textures", vars: { need: "1.22.0", have: "1.21.50" } },
      { level: "warn", code: "needsExperimental", pack: "Ultra Behaviours", vars: {} },
      { level: "info", code: "updatesInstalled", pack: "Ultra Behaviours", vars: { installed: "1.9.0", new: "2.0.0" } },
    ],
    installable: true,
    repackAs: null,
  },
  canInstall: true,
  gameRunning: true,
  title: null,
  source: "file:Ultra Detailed Textures Collection.mcaddon",
};

const world = (id: string, over: Record<string, unknown> = {}) => ({
  id,
  dir: `C:/x/minecraftWorlds/${id}`,
  name: `World ${id}`,
  icon: null,
  gameType: 0,
  seed: 12345,
  lastPlayed: 1_700_000_000,
  version: "1.21.50",
  size: 5 * 1024 * 1024,
  experiments: true,
  broken: null,
  ...over,
});
const hit = (id: string, compat: string) => ({
  id,
  sub: "addons",
  title: `Item ${id} with a rather long catalogue title`,
  url: `https://orvanta.net/p/${id}`,
  source_url: null,
  thumb: null,
  action: null,
  data: null,
  installable: true,
  files_count: 1,
  compat,
});
const MOTD = "Welcome to the Sky Island server";

// Replies that fill every screen.
const SCREEN_DATA = {
  list_packs: PACKS,
  worlds_list: {
    dir: "C:/x/minecraftWorlds",
    worlds: [world("a"), world("b", { gameType: 1 })],
    backups: [{ path: "C:/b/a-1.mcworld", file: "a-1.mcworld", size: 1536, modified: 1_700_000_000 }],
  },
  doctor_run: [
    { id: "gameOutdated", severity: "warn", params: { latest: "1.21.60", installed: "1.21.50" }, fix: "openUpdates" },
    { id: "legacyUwpData", severity: "info", params: {}, fix: "openFolder" },
    { id: "packBroken", severity: "error", params: { name: "Stone", detail: "bad json", location: "resource_packs", folder: "stone" }, fix: "uninstallPack" },
    { id: "missingDependency", severity: "warn", params: { name: "Addon", uuid: "0f0e" }, fix: "searchHub" },
  ],
  reports_pending: [{ id: "r1", created: "2026-12-14T10:00:00Z", payload: { kind: "install_fail", signature: "x" } }],
  servers_list: {
    total: 2,
    rows: [1, 2].map((n) => ({ id: `s${n}`, title: `Server ${n}`, host: `h${n}.example`, port: 19132, version: "1.21.50", thumb: null, url: `https://orvanta.net/servers/s${n}` })),
  },
  server_ping: { motd: MOTD, latencyMs: 42, online: 12345, max: 20000, version: "1.21.50" },
  hub_bedrock: { total: 3, hits: [hit("a", "ok"), hit("b", "newer"), hit("c", "experimental")] },
  pick_package: CHECK.path,
  check_package: CHECK,
};

/** What shows that a screen has its data. */
const SCREENS: Array<[string, string]> = [
  ["game", '[data-screen="game"]'],
  ["library", "[data-pack]"],
  ["discover", "[data-hub]"],
  ["worlds", "[data-world]"],
  ["servers", '[data-ping="ok"]'],
  ["doctor", "[data-finding]"],
  ["settings", '[data-screen="settings"]'],
  ["about", '[data-screen="about"]'],
];

async function openCheckDialog(s: Session) {
  const p = s.page;
  await p.locator("[data-pack]").first().waitFor();
  await p.click("[data-install-file]");
  await p.locator("[data-chk-list]").waitFor();
}

/**
 * Every rendered element of the frame and its overlays that leaves its parent's
 * box sideways, every element whose content is wider than its box (but those the
 * style cuts with an ellipsis on purpose), and every part of the title bar and
 * the bottom bar that sticks out above or below them, and every squeezed icon.
 */
async function overflowing(s: Session): Promise<string[]> {
  return s.page.evaluate(() => {
    const SLACK = 0.5;
    const name = (el: Element) =>
      `${el.tagName.toLowerCase()}${el.className && typeof el.className === "string" ? `.${el.className.trim().replace(/\s+/g, ".")}` : ""}` +
      ` "${(el.textContent ?? "").trim().slice(0, 40)}"`;
    const problems: string[] = [];
    const roots = [...document.querySelectorAll(".win, .scrim, .toasts")];
    for (const root of roots) {
      for (const el of [root, ...root.querySelectorAll("*")]) {
        if (el.closest("svg") !== null && el.tagName.toLowerCase() !== "svg") continue;
        if (el.getClientRects().length === 0) continue;
        const cs = getComputedStyle(el);
        // A turning spinner's box turns with it.
        if (cs.animationName !== "none") continue;
        const r = el.getBoundingClientRect();
        const parent = el.parentElement;
        if (parent && r.width > 0) {
          const p = parent.getBoundingClientRect();
          if (r.left < p.left - SLACK || r.right > p.right + SLACK) {
            problems.push(`${name(el)} leaves ${name(parent)} sideways: ${r.left}..${r.right} in ${p.left}..${p.right}`);
          }
        }
        const html = el as HTMLElement;
        if (html.clientWidth > 0 && cs.textOverflow !== "ellipsis" && html.scrollWidth > html.clientWidth + SLACK) {
          problems.push(`${name(el)} is wider inside (${html.scrollWidth}) than its box (${html.clientWidth})`);
        }
      }
    }
    for (const bar of document.querySelectorAll("header.title, footer.bar")) {
      const b = bar.getBoundingClientRect();
      for (const el of bar.querySelectorAll("*")) {
        if (el.closest("svg") !== null && el.tagName.toLowerCase() !== "svg") continue;
        const r = el.getBoundingClientRect();
        if (r.height > 0 && (r.top < b.top - SLACK || r.bottom > b.bottom + SLACK)) {
          problems.push(`${name(el)} sticks out of ${name(bar)}: ${r.top}..${r.bottom} in ${b.top}..${b.bottom}`);
        }
      }
    }
    // Icons are square; a squeezed one has given its room to a text that did not fit.
    for (const icon of document.querySelectorAll("svg.icon")) {
      const r = icon.getBoundingClientRect();
      if (r.height > 0 && Math.abs(r.width - r.height) > SLACK) {
        problems.push(`an icon in ${name(icon.parentElement!)} is squeezed to ${r.width} × ${r.height}`);
      }
    }
    const rail = document.querySelector<HTMLElement>("nav.rail");
    if (rail && rail.scrollHeight > rail.clientHeight) problems.push(`the rail is taller inside (${rail.scrollHeight}) than its box`);
    return problems;
  });
}

/** The English texts on the page (text, tooltip, label or placeholder) that `code` translates. */
async function englishLeft(s: Session, code: string): Promise<string[]> {
  const own = dictionary(code);
  const allowed = sameAsEnglish[code] ?? [];
  // An English text that is also one of the language's own texts ("Main" is Play in Indonesian) tells nothing.
  const ownTexts = new Set(Object.values(own));
  const english = Object.keys(own)
    .filter((k) => !allowed.includes(k) && own[k] !== en[k] && !/\{/.test(en[k]) && !ownTexts.has(en[k]))
    .map((k) => en[k]);
  return s.page.evaluate((english) => {
    const set = new Set(english);
    const found: string[] = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const text = (n.textContent ?? "").trim();
      if (set.has(text) && n.parentElement && n.parentElement.getClientRects().length > 0) found.push(text);
    }
    for (const el of document.querySelectorAll("[title], [aria-label], [placeholder]")) {
      for (const a of ["title", "aria-label", "placeholder"]) {
        const v = el.getAttribute(a);
        if (v && set.has(v)) found.push(`${a}: ${v}`);
      }
    }
    return found;
  }, english);
}

/** Each rail label: its text, size, wrap mark, and whether all of it shows. */
async function railLabels(s: Session) {
  return s.page.locator("nav.rail .rl").evaluateAll((els) =>
    els.map((el) => ({
      text: el.textContent ?? "",
      px: parseFloat(getComputedStyle(el).fontSize),
      br: el.classList.contains("br"),
      lines: Math.round(el.getBoundingClientRect().height / (parseFloat(getComputedStyle(el).fontSize) * 1.1)),
      cut: el.scrollWidth > el.clientWidth + 0.5 || el.scrollHeight > el.clientHeight + 0.5,
    })),
  );
}

describe.each([
  { code: "de", lang: "de", dir: "ltr" },
  { code: "ru", lang: "ru", dir: "ltr" },
  { code: "ar", lang: "ar", dir: "rtl" },
])("$code at the narrowest window", ({ code, lang, dir }) => {
  const texts = dictionary(code);
  const fixture = {
    settings: { language: code },
    replies: SCREEN_DATA,
    failures: { open_game: rejection("notFound", "Minecraft: Bedrock Edition is not installed", "noBedrock") },
  };

  it("shows the frame and the library with the check dialog in the language, no English left, rail labels fitted, every text inside its box", async () => {
    await withScreen(h, fixture, { viewport: NARROWEST }, async (s) => {
      const p = s.page;
      await p.locator('[data-screen="library"]').waitFor();
      expect([await p.getAttribute("html", "lang"), await p.getAttribute("html", "dir")]).toEqual([lang, dir]);

      // Rail labels: 9.5 px down to 8 px on one line, then wrapped at 8 px, never cut.
      const labels = await railLabels(s);
      expect(labels.map((l) => l.text)).toEqual(
        ["game", "library", "discover", "worlds", "servers", "doctor", "settings", "about"].map((id) => texts[`nav.${id}`]),
      );
      for (const l of labels) {
        expect(l.cut, `${l.text} is cut`).toBe(false);
        expect([9.5, 9, 8.5, 8], l.text).toContain(l.px);
        if (l.br) expect(l.px, `${l.text} wraps before reaching 8 px`).toBe(8);
        else expect(l.lines, `${l.text} takes more than one line without the wrap mark`).toBe(1);
      }

      await p.click("[data-play]");
      await lastToast(s, "bad");
      await openCheckDialog(s);
      expect(await p.getByRole("dialog").getAttribute("aria-labelledby")).toBe("chk-h");
      expect(await p.locator("#chk-h").innerText()).toBe(texts["chk.title"]);
      await p.screenshot({ path: screenshotPath(`languages-${code}.png`) });
      expect(await overflowing(s)).toEqual([]);
      expect(await englishLeft(s, code)).toEqual([]);
    });
  });
});

describe("switching languages", () => {
  it("redraws every screen in each language chosen in the settings: no English left, rail labels fitted, nothing overflowing", { timeout: 120_000 }, async () => {
    await withScreen(h, { replies: SCREEN_DATA }, { query: "?s=settings", viewport: NARROWEST }, async (s) => {
      const p = s.page;
      await p.locator("#lang").waitFor();
      const codes = await p.locator("#lang option").evaluateAll((els) =>
        els.map((e) => (e as HTMLOptionElement).value).filter((c) => c !== "auto" && c !== "en"),
      );
      expect(codes).toHaveLength(15);
      for (const code of codes) {
        const texts = dictionary(code);
        await p.click('[data-nav="settings"]');
        await p.selectOption("#lang", code);
        await expect.poll(async () => [code, await p.locator('[data-nav="settings"] .rl').innerText()]).toEqual([code, texts["nav.settings"]]);
        expect(await p.getAttribute("html", "dir"), code).toBe(code === "ar" ? "rtl" : "ltr");
        expect(await p.locator("header.title > b").innerText(), code).toBe(en["app.name"]);
        expect(await p.locator("header.title .disc").innerText(), code).toBe(en["app.disclaimer"]);
        const cut = (await railLabels(s)).filter((l) => l.cut || (l.br && l.px !== 8));
        expect(cut, code).toEqual([]);
        for (const [id, shown] of SCREENS) {
          await p.click(`[data-nav="${id}"]`);
          await p.locator(shown).first().waitFor();
          expect(await englishLeft(s, code), `${code} ${id}`).toEqual([]);
          expect(await overflowing(s), `${code} ${id}`).toEqual([]);
        }
      }
    });
  });
});

describe("Arabic, right to left", () => {
  const fixture = {
    settings: { language: "ar" },
    replies: SCREEN_DATA,
    failures: { open_game: rejection("notFound", "Minecraft: Bedrock Edition is not installed", "noBedrock") },
  };
  const box = async (s: Session, sel: string) => (await s.page.locator(sel).first().boundingBox())!;
  const direction = (s: Session, sel: string) => s.page.locator(sel).first().evaluate((el) => getComputedStyle(el).direction);

  it("keeps the product name and the disclaimer English and left to right", async () => {
    await withScreen(h, fixture, {}, async (s) => {
      const p = s.page;
      await p.locator("header.title").waitFor();
      for (const [sel, key] of [["header.title > b", "app.name"], ["header.title .disc", "app.disclaimer"]]) {
        expect(await p.locator(sel).innerText(), sel).toBe(en[key]);
        expect(await p.locator(sel).getAttribute("dir"), sel).toBe("ltr");
        expect(await direction(s, sel), sel).toBe("ltr");
      }
      expect(await p.title()).toBe(en["app.name"]);
      expect(await direction(s, "header.title")).toBe("rtl");
    });
  });

  it("mirrors the title bar, the bottom bar, the toasts and the check dialog", async () => {
    await withScreen(h, fixture, {}, async (s) => {
      const p = s.page;
      const width = p.viewportSize()!.width;
      await p.locator('[data-screen="library"]').waitFor();

      // Title bar from right to left: brand, name, version ... theme, minimize, maximize, close.
      const order = ["header.title .brand-ic", "header.title > b", "[data-theme-btn]", "[data-win-min]", "[data-win-max]", "[data-win-close]"];
      const xs = await Promise.all(order.map(async (sel) => (await box(s, sel)).x));
      expect([...xs].sort((a, b) => b - a)).toEqual(xs);
      const brand = await box(s, "header.title .brand-ic");
      expect(width - (brand.x + brand.width)).toBeCloseTo(12, 0);
      expect((await box(s, "[data-win-close]")).x).toBeCloseTo(6, 0);

      // Bottom bar: the game box at the right end, Play at the left end.
      const game = await box(s, "[data-gamebox]");
      const play = await box(s, "[data-play]");
      expect(width - (game.x + game.width)).toBeCloseTo(16, 0);
      expect(play.x).toBeCloseTo(16, 0);
      expect(await p.locator("[data-gamebox]").evaluate((el) => [getComputedStyle(el).paddingLeft, getComputedStyle(el).paddingRight])).toEqual(["10px", "6px"]);

      // A toast: its dismiss button to the left of its title.
      await p.click("[data-play]");
      await lastToast(s, "bad");
      const title = await box(s, ".toast b");
      const dismiss = await box(s, ".toast .tx");
      expect(dismiss.x + dismiss.width).toBeLessThanOrEqual(title.x + 0.5);

      // The check dialog: its rows run from the right, its buttons end at the left,
      // and the file name stays left to right.
      await openCheckDialog(s);
      const dlg = await box(s, ".dlg");
      const icon = await box(s, "[data-chk-list] .li .ic");
      expect(icon.x).toBeGreaterThan(dlg.x + dlg.width / 2);
      const install = await box(s, "[data-chk-install]");
      expect(install.x).toBeLessThan(dlg.x + dlg.width / 2);
      expect(await direction(s, ".dlg .mono")).toBe("ltr");
      await p.screenshot({ path: screenshotPath("languages-ar-dialog.png") });
    });
  });

  it("cuts a server's Latin message at its end, not at its start", async () => {
    // Longer than the row gives a message at the narrowest window.
    const long = `${MOTD}: survival, skyblock, minigames and a weekly build contest for every player`;
    const replies = { ...SCREEN_DATA, server_ping: { ...SCREEN_DATA.server_ping, motd: long } };
    await withScreen(h, { ...fixture, replies }, { query: "?s=servers", viewport: NARROWEST }, async (s) => {
      const motd = s.page.locator("[data-motd]").first();
      await motd.waitFor();
      expect(await motd.innerText()).toBe(long);
      const firstLetterShown = await motd.evaluate((el) => {
        const range = document.createRange();
        range.setStart(el.firstChild!, 0);
        range.setEnd(el.firstChild!, 1);
        const letter = range.getBoundingClientRect();
        const box = el.getBoundingClientRect();
        return letter.left >= box.left - 0.5 && letter.right <= box.right + 0.5 && el.scrollWidth > el.clientWidth;
      });
      expect(firstLetterShown).toBe(true);
    });
  });
});

describe("language resources of the build", () => {
  it("are one chunk per language, none of them inside the entry script", () => {
    const files = readdirSync(dist);
    const chunks = files.filter((f) => /^[a-z]{2}-[\w-]+\.js$/.test(f));
    const codes = readdirSync(fileURLToPath(new URL("../src/i18n/locales", import.meta.url)))
      .filter((f) => f.endsWith(".json"))
      .map((f) => f.slice(0, -5));
    expect(chunks.map((c) => c.slice(0, 2)).sort()).toEqual(codes.sort());
    const entry = files.filter((f) => /^index-.*\.js$/.test(f)).map((f) => readFileSync(`${dist}/${f}`, "utf8")).join("\n");
    const inEntry = codes.filter((c) => {
      const text = dictionary(c)["lib.emptyBody"];
      return text !== en["lib.emptyBody"] && entry.includes(text);
    });
    expect(inEntry).toEqual([]);
  });
});
