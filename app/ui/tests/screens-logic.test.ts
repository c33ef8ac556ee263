// The pure rules behind the library, check dialog, discover cards and the first-run screen.
import { describe, expect, it } from "vitest";
import type { DetectResult, PackageCheck, PackRow } from "../src/api/records";
import { parseReply } from "../src/shell";
import { installableOnPage, pageAddress, seedText, thumbnailUrl } from "../src/screens/discover/hub";
import { firstRunFinding, profileName } from "../src/screens/game/profileName";
import { checkNote, checkSubtitle, packStatus } from "../src/screens/library/checkView";
import { chipCounts, filterPacks } from "../src/screens/library/packs";

const row = (over: Partial<PackRow>): PackRow =>
  ({ folder: "f", name: "n", kind: "resources", development: false, ...over }) as PackRow;

describe("library chips and filter", () => {
  const packs = [
    row({ folder: "stone_rp", name: "stone" }),
    row({ folder: "my_stone", name: "Cobble", kind: "behavior" }),
    row({ folder: "dev", name: "Dev", development: true }),
    row({ folder: "odd", name: "Odd", kind: "unknown" }),
  ];

  it("counts development packs under dev only and unknown ones under all only", () => {
    expect(chipCounts(packs)).toEqual({ all: 4, resources: 1, behavior: 1, skinPack: 0, worldTemplate: 0, dev: 1 });
    expect(chipCounts([])).toEqual({ all: 0, resources: 0, behavior: 0, skinPack: 0, worldTemplate: 0, dev: 0 });
  });

  it.each([
    { chip: "all", search: "", folders: ["stone_rp", "my_stone", "dev", "odd"] },
    { chip: "all", search: "  \t ", folders: ["stone_rp", "my_stone", "dev", "odd"] },
    { chip: "all", search: " STONE ", folders: ["stone_rp", "my_stone"] },
    { chip: "all", search: "cobble MY", folders: ["my_stone"] }, // across name, blank and folder
    { chip: "resources", search: "", folders: ["stone_rp"] },
    { chip: "dev", search: "", folders: ["dev"] },
    { chip: "worldTemplate", search: "", folders: [] },
  ] as const)("$chip / '$search'", ({ chip, search, folders }) => {
    expect(filterPacks(packs, chip, search).map((p) => p.folder)).toEqual(folders);
  });
});

const check = (over: Partial<PackageCheck> = {}, report: Partial<PackageCheck["report"]> = {}): PackageCheck => ({
  path: "/p/x.mcaddon",
  canInstall: true,
  gameRunning: false,
  title: null,
  source: "file:x.mcaddon",
  ...over,
  report: { fileName: "x.mcaddon", archiveKind: "mcaddon", packs: [], worlds: [], issues: [], installable: true, repackAs: null, ...report },
});

const pk = (name: string, over: object = {}) =>
  ({ name, uuid: name, version: "1.0.0", kind: "resources", minEngine: null, hasScript: false, experimental: false, installedVersion: null, ...over }) as PackageCheck["report"]["packs"][number];

describe("check dialog rules", () => {
  it("marks only the pack a gameTooOld issue names, before experimental", () => {
    const A = pk("A", { minEngine: "1.21.0", experimental: true });
    const B = pk("B", { minEngine: "1.30.0" });
    const C = pk("C", { experimental: true });
    const D = pk("D");
    const c = check({}, { packs: [A, B, C, D], issues: [{ level: "error", code: "gameTooOld", pack: "A", vars: {} }] });
    expect([A, B, C, D].map((p) => packStatus(c, p))).toEqual([
      { kind: "tooOld", need: "1.21.0" },
      { kind: "ok" },
      { kind: "experimental" },
      { kind: "ok" },
    ]);
    const noMin = check({}, { issues: [{ level: "error", code: "gameTooOld", pack: "D", vars: {} }] });
    expect(packStatus(noMin, D)).toEqual({ kind: "tooOld", need: "?" });
  });

  it.each([
    { name: "catalogue title", c: check({ title: "Stone Age" }, { packs: [pk("A")], worlds: ["W"] }), sub: "Stone Age" },
    { name: "first pack", c: check({}, { packs: [pk("A"), pk("B")], worlds: ["W"] }), sub: "A" },
    { name: "first world", c: check({}, { worlds: ["W", "V"] }), sub: "W" },
    { name: "file name", c: check(), sub: "x.mcaddon" },
  ])("subtitle: $name", ({ c, sub }) => expect(checkSubtitle(c)).toBe(sub));

  it.each([
    { c: check({ canInstall: false, gameRunning: true }, { installable: false }), note: { key: "chk.noData", bad: true } },
    { c: check({ gameRunning: true }, { installable: false }), note: { key: "chk.blocked", bad: true } },
    { c: check({ gameRunning: true }), note: { key: "chk.gameOpen", bad: false } },
    { c: check(), note: null },
  ])("at most one note: $note.key", ({ c, note }) => expect(checkNote(c)).toEqual(note));
});

describe("catalogue card rules", () => {
  // Replies travel as text and are read losslessly, as the page reads them.
  const data = (json: string) => (parseReply(json) as { data: unknown }).data;

  it.each([
    { json: '{"data":{"seeds":[{"seed":12345}]}}', seed: "12345" },
    { json: '{"data":{"seeds":[{"seed":""}]}}', seed: null },
    { json: '{"data":{"seeds":[{}]}}', seed: null },
    { json: '{"data":{"seed":777}}', seed: "777" },
    { json: '{"data":{"seeds":[],"seed":"abc"}}', seed: "abc" },
    { json: '{"data":{"seeds":["-42"]}}', seed: "-42" },
    { json: '{"data":{"seeds":[1234567890123456789]}}', seed: "1234567890123456789" },
    { json: '{"data":{"seed":-9223372036854775808}}', seed: "-9223372036854775808" },
    { json: '{"data":{"seeds":[{"seed":18446744073709551615}]}}', seed: "18446744073709551615" },
    { json: '{"data":{"seed":0}}', seed: "0" },
    { json: '{"data":null}', seed: null },
    { json: '{"data":{}}', seed: null },
  ])("seed of $json", ({ json, seed }) => {
    expect(seedText({ action: "seed.copy", data: data(json) })).toBe(seed);
  });

  it("offers no seed unless the action is seed.copy", () => {
    expect(seedText({ action: "open.url", data: { seed: 1 } })).toBeNull();
  });

  it.each([
    { over: {}, ok: true },
    { over: { installable: false }, ok: false },
    { over: { files_count: 0 }, ok: false },
    { over: { sub: "marketplace" }, ok: false },
    { over: { action: "seed.copy" }, ok: false },
    { over: { action: "open.url" }, ok: false },
  ])("installable on the page with $over: $ok", ({ over, ok }) => {
    expect(installableOnPage({ installable: true, files_count: 2, sub: "addons", action: null, ...over })).toBe(ok);
  });

  it("opens the source address when there is one", () => {
    expect(pageAddress({ source_url: "https://a/src", url: "https://a/p" })).toBe("https://a/src");
    expect(pageAddress({ source_url: "", url: "https://a/p" })).toBe("https://a/p");
    expect(pageAddress({ source_url: null, url: "https://a/p" })).toBe("https://a/p");
  });

  it.each([
    { thumb: "https://cdn/x.png", low: false, url: "https://cdn/x.png" },
    { thumb: "HTTPS://cdn/x.png", low: false, url: "HTTPS://cdn/x.png" },
    { thumb: "https://cdn/x.png", low: true, url: null },
    { thumb: "http://cdn/x.png", low: false, url: null },
    { thumb: "orvb-file://localhost/C%3A%2Fx.png", low: false, url: null },
    { thumb: "data:image/png;base64,AAAA", low: false, url: null },
    { thumb: null, low: false, url: null },
  ])("thumbnail $thumb (low-end $low)", ({ thumb, low, url }) => expect(thumbnailUrl(thumb, low)).toBe(url));
});

describe("first run and profile names", () => {
  const inst = (channel: string) => ({ channel, gameVersion: channel === "release" ? "1.21.50" : "1.21.60", official: true });
  const root = (channel: string) => ({ channel, root: `/data/${channel}` });
  const d = (installs: object[], data: object[]) => ({ detection: { installs, data } }) as unknown as DetectResult;

  it.each([
    { name: "both", det: d([inst("preview"), inst("release")], [root("preview"), root("release")]), ch: "release", root: "/data/release" },
    { name: "preview only", det: d([inst("preview")], [root("release"), root("preview")]), ch: "preview", root: "/data/preview" },
    { name: "none", det: d([], [root("release")]), ch: undefined, root: "/data/release" },
    { name: "no data", det: d([inst("release")], []), ch: "release", root: undefined },
  ])("reports $name", ({ det, ch, root: r }) => {
    const f = firstRunFinding(det);
    expect(f.install?.channel).toBe(ch);
    expect(f.root?.root).toBe(r);
  });

  it("trims the typed name", () => {
    expect(profileName("  Survival  ")).toBe("Survival");
    expect(profileName(" \t ")).toBe("");
  });
});
