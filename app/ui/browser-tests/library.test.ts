// The library screen and the check dialog in the real browser with the stand-in bridge.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { Harness, type Session } from "./harness";
import { argsOf, lastToast, rejection, withScreen } from "./screens-support";

const h = new Harness();
beforeAll(() => h.start());
afterAll(() => h.stop());

const v = (parts: number[], pre: string | null = null) => ({ parts, pre });

function pack(over: Record<string, unknown>) {
  return {
    dir: "C:/x/packs/resource_packs/p",
    folder: "p",
    location: "resource_packs",
    kind: "resources",
    development: false,
    uuid: "0f0e",
    version: v([1, 0, 0]),
    name: "Pack",
    description: "",
    minEngine: null,
    hasScript: false,
    experimental: false,
    icon: null,
    broken: null,
    managed: null,
    ...over,
  };
}

const PACKS = [
  pack({ folder: "stone_rp", name: "stone", version: v([1, 2, 3], "beta"), minEngine: v([1, 21, 0]), managed: "file:stone.mcpack" }),
  pack({ folder: "my_stone", name: "Cobble", location: "behavior_packs", kind: "behavior", hasScript: true, experimental: true }),
  pack({ folder: "dev_rp", name: "Dev textures", location: "development_resource_packs", development: true }),
  pack({ folder: "odd", name: "Odd", location: "resource_packs", kind: "unknown", uuid: "", broken: "manifest.json: unexpected end" }),
  pack({ folder: "skins", name: "Skins", location: "skin_packs", kind: "skinPack" }),
];

const open = (s: Session) => s.page.locator('[data-screen="library"]').waitFor();
const rowFolders = (s: Session) => s.page.locator("[data-pack]").evaluateAll((els) => els.map((e) => e.getAttribute("data-pack")));
const chipText = (s: Session) =>
  s.page.locator("[data-chip]").evaluateAll((els) => els.map((e) => `${e.getAttribute("data-chip")}=${e.querySelector("i")?.textContent}`));

describe("library list", () => {
  it("counts the chips over the whole list and filters by chip, then by text", async () => {
    await withScreen(h, { replies: { list_packs: PACKS } }, {}, async (s) => {
      const p = s.page;
      await open(s);
      await p.locator("[data-pack]").first().waitFor();
      expect(await chipText(s)).toEqual(["all=5", "resources=1", "behavior=1", "skinPack=1", "worldTemplate=0", "dev=1"]);
      expect(await rowFolders(s)).toEqual(["stone_rp", "my_stone", "dev_rp", "odd", "skins"]);
      const cases: Array<{ chip: string; search: string; rows: string[] }> = [
        { chip: "resources", search: "", rows: ["stone_rp"] },
        { chip: "dev", search: "", rows: ["dev_rp"] },
        { chip: "behavior", search: "", rows: ["my_stone"] },
        { chip: "worldTemplate", search: "", rows: [] },
        { chip: "all", search: "   ", rows: ["stone_rp", "my_stone", "dev_rp", "odd", "skins"] },
        { chip: "all", search: "STONE", rows: ["stone_rp", "my_stone"] },
        { chip: "dev", search: "stone", rows: [] },
      ];
      for (const c of cases) {
        await p.click(`[data-chip="${c.chip}"]`);
        await p.fill('input[type="search"]', c.search);
        expect(await rowFolders(s), `${c.chip} "${c.search}"`).toEqual(c.rows);
        expect(await p.getAttribute(`[data-chip="${c.chip}"]`, "aria-pressed")).toBe("true");
        expect(await p.locator(".chip.on").count()).toBe(1);
        expect(await p.getByText("No packs match your search.").count()).toBe(c.rows.length === 0 ? 1 : 0);
      }
    });
  });

  it("shows each row's pills and detail line", async () => {
    await withScreen(h, { replies: { list_packs: PACKS } }, {}, async (s) => {
      await open(s);
      const row = (folder: string) => s.page.locator(`[data-pack="${folder}"]`);
      const pills = (folder: string) => row(folder).locator(".pill").evaluateAll((els) => els.map((e) => `${e.className}:${e.textContent}`));
      const detail = (folder: string) => row(folder).locator(".mt").innerText();
      await row("stone_rp").waitFor();
      expect(await pills("stone_rp")).toEqual(["pill acc:Installed by orvanta"]);
      expect(await detail("stone_rp")).toBe("Resource pack · 1.2.3-beta · Needs Minecraft 1.21.0 or newer");
      expect(await pills("my_stone")).toEqual(["pill plain:Scripts", "pill warn:Experimental"]);
      expect(await detail("dev_rp")).toBe("Resource pack · Development · 1.0.0");
      expect(await pills("odd")).toEqual(["pill bad:Broken"]);
      expect(await row("odd").locator(".pill.bad").getAttribute("title")).toBe("manifest.json: unexpected end");
      expect(await detail("odd")).toBe("Unknown");
      expect(await row("odd").getByRole("button").getAttribute("aria-label")).toBe("Remove Odd");
    });
  });

  it("loads pack icons lazily through the local-file address", async () => {
    const icon = "C:/x/packs/resource_packs/p/pack_icon.png";
    await withScreen(
      h,
      { replies: { list_packs: [pack({ icon })] } },
      {},
      async (s) => {
        await open(s);
        const img = s.page.locator('[data-pack="p"] img.ic');
        await img.waitFor({ state: "attached" });
        expect(await img.getAttribute("src")).toBe(`orvb-file://localhost/${encodeURIComponent(icon)}`);
        expect(await img.getAttribute("loading")).toBe("lazy");
      },
      // The plain browser has no orvb-file: scheme to serve it.
      [/ERR_UNKNOWN_URL_SCHEME|orvb-file/],
    );
  });

  it("with no packs: the empty state with its install button, every chip at 0, no no-match line", async () => {
    await withScreen(h, { replies: { list_packs: [], pick_package: null } }, {}, async (s) => {
      await open(s);
      const empty = s.page.locator(".empty");
      await empty.waitFor();
      expect(await empty.locator("b").innerText()).toBe("No packs yet");
      expect(await chipText(s)).toEqual(["all=0", "resources=0", "behavior=0", "skinPack=0", "worldTemplate=0", "dev=0"]);
      expect(await s.page.getByText("No packs match your search.").count()).toBe(0);
      await empty.getByRole("button", { name: "Install from file…" }).click();
      await argsOf(s, "pick_package", 1);
      expect(await s.callsOf("check_package")).toEqual([]);
    });
  });

  it("a list without a data folder shows the error panel; retry fetches again", async () => {
    const failure = rejection("notFound", "Minecraft data folder not found", "noData");
    await withScreen(h, { failures: { list_packs: failure } }, {}, async (s) => {
      const p = s.page;
      await open(s);
      const panel = p.locator('[data-screen="library"] .err');
      await panel.waitFor();
      expect(await panel.locator("p").innerText()).toBe("Minecraft's data folder wasn't found, so installed packs can't be listed.");
      const before = (await s.callsOf("list_packs")).length;
      expect(before).toBe(2); // the first fetch and its one retry
      await p.evaluate(() => {
        window.__ORVB_STUB_BRIDGE__!.setFailure("list_packs", undefined);
        window.__ORVB_STUB_BRIDGE__!.setReply("list_packs", []);
      });
      await panel.getByRole("button", { name: "Try again" }).click();
      await p.locator(".empty").waitFor();
      expect(await panel.count()).toBe(0);
    });
  });
});

describe("removing a pack", () => {
  it.each([
    { name: "works", fail: false, toast: "ok", text: "stone was removed", lists: 2 },
    { name: "fails", fail: true, toast: "bad", text: "Close Minecraft first, then try again.", lists: 1 },
  ])("after the confirmation: $name", async ({ fail, toast, text, lists }) => {
    const failures = fail ? { uninstall_pack: rejection("io", "in use", "gameRunning") } : {};
    await withScreen(h, { replies: { list_packs: PACKS }, failures }, {}, async (s) => {
      const p = s.page;
      await open(s);
      await p.locator('[data-pack="stone_rp"] button').click();
      const dlg = p.getByRole("dialog", { name: "Remove stone?" });
      await dlg.waitFor();
      await p.click("[data-remove-confirm]");
      expect(await lastToast(s, toast as "ok" | "bad")).toContain(text);
      await dlg.waitFor({ state: "detached" });
      expect(await argsOf(s, "uninstall_pack")).toEqual([{ location: "resource_packs", folder: "stone_rp" }]);
      await argsOf(s, "list_packs", lists);
    });
  });

  it("Cancel, Escape and the backdrop close the confirmation without removing", async () => {
    await withScreen(h, { replies: { list_packs: PACKS } }, {}, async (s) => {
      const p = s.page;
      await open(s);
      const dlg = p.getByRole("dialog");
      for (const close of ["cancel", "escape", "backdrop"]) {
        await p.locator('[data-pack="skins"] button').click();
        await dlg.waitFor();
        if (close === "cancel") await dlg.getByRole("button", { name: "Cancel" }).click();
        else if (close === "escape") await p.keyboard.press("Escape");
        else await p.mouse.click(5, 200);
        await dlg.waitFor({ state: "detached" });
      }
      expect(await s.callsOf("uninstall_pack")).toEqual([]);
    });
  });
});

const REPORT = {
  fileName: "stone.mcaddon",
  archiveKind: "mcaddon",
  packs: [
    { name: "A", uuid: "a", version: "1.0.0", kind: "resources", minEngine: "1.21.0", hasScript: false, experimental: false, installedVersion: null },
    { name: "B", uuid: "b", version: "2.0.0", kind: "behavior", minEngine: "1.22.0", hasScript: true, experimental: true, installedVersion: null },
    { name: "C", uuid: "c", version: "3.0.0", kind: "behavior", minEngine: null, hasScript: false, experimental: true, installedVersion: null },
  ],
  worlds: ["Sky Island"],
  issues: [
    { level: "error", code: "gameTooOld", pack: "A", vars: { need: "1.21.0", have: "1.20.80" } },
    { level: "info", code: "hasScript", pack: "B", vars: {} },
    { level: "warn", code: "someNewCode", pack: null, vars: {} },
  ],
  installable: true,
  repackAs: null,
};

function check(over: Record<string, unknown> = {}, report: Record<string, unknown> = {}) {
  return {
    path: "/home/u/Downloads/stone.mcaddon",
    report: { ...REPORT, ...report },
    canInstall: true,
    gameRunning: false,
    title: null,
    source: "file:stone.mcaddon",
    ...over,
  };
}

const item = (n: number) => ({ kind: "pack", name: `i${n}`, uuid: "", version: "1.0.0", location: "x", folder: `f${n}`, path: "/p", replaced: false });

async function pickAndCheck(s: Session) {
  await open(s);
  await s.page.click("[data-install-file]");
  const dlg = s.page.getByRole("dialog", { name: "Check before installing" });
  await dlg.waitFor();
  return dlg;
}

describe("check dialog", () => {
  it("lists packs with their status pills, then worlds, then the issues", async () => {
    const replies = { list_packs: [], pick_package: "/home/u/Downloads/stone.mcaddon", check_package: check() };
    await withScreen(h, { replies }, {}, async (s) => {
      const dlg = await pickAndCheck(s);
      expect(await argsOf(s, "check_package")).toEqual([{ path: "/home/u/Downloads/stone.mcaddon" }]);
      const rows = await dlg.locator("[data-chk-list] .li").evaluateAll((els) =>
        els.map((e) => [e.querySelector(".nm")?.textContent, [...e.querySelectorAll(".pill")].map((p) => `${p.className}:${p.textContent}`)]),
      );
      expect(rows).toEqual([
        ["A", ["pill bad:Needs Minecraft 1.21.0 or newer"]],
        ["B", ["pill plain:Scripts", "pill warn:Experimental"]],
        ["C", ["pill warn:Experimental"]],
        ["Sky Island", ["pill plain:World"]],
      ]);
      expect(await dlg.locator("[data-chk-list] .li .mt").first().innerText()).toBe("Resource pack · 1.0.0 · Needs Minecraft 1.21.0 or newer");
      const issues = await dlg.locator("[data-chk-issues] li").evaluateAll((els) =>
        els.map((e) => `${e.className}|${e.querySelector(".dot")?.className}|${e.textContent}`),
      );
      expect(issues).toEqual([
        "error|dot b|A needs Minecraft 1.21.0 or newer. You have 1.20.80.",
        "info|dot a|B contains scripts. They run inside Minecraft's own sandbox.",
        "warn|dot w|check.someNewCode",
      ]);
      expect(await dlg.locator(".sub").innerText()).toBe("A");
      expect(await dlg.locator(".mono").innerText()).toBe("File: stone.mcaddon");
      expect(await dlg.locator(".mono").getAttribute("title")).toBe("/home/u/Downloads/stone.mcaddon");
      // Focus starts on Cancel, the first enabled button.
      expect(await s.page.evaluate(() => document.activeElement?.textContent)).toBe("Cancel");
    });
  });

  it.each([
    { name: "no data folder", over: { canInstall: false }, report: {}, note: "note bad:Minecraft's data folder wasn't found on this computer, so nothing can be installed.", enabled: false },
    { name: "not installable", over: {}, report: { installable: false }, note: "note bad:This package can't be installed. Fix the problems above or ask the creator for a working file.", enabled: false },
    { name: "game running", over: { gameRunning: true }, report: {}, note: "note:Minecraft is open. If the new packs don't show up, close Minecraft and open it again.", enabled: true },
    { name: "all fine", over: {}, report: {}, note: null, enabled: true },
  ])("$name: its note, Install enabled=$enabled", async ({ over, report, note, enabled }) => {
    const replies = { list_packs: [], pick_package: "/p/x.mcpack", check_package: check(over, report) };
    await withScreen(h, { replies }, {}, async (s) => {
      const dlg = await pickAndCheck(s);
      const notes = await dlg.locator(".note").evaluateAll((els) => els.map((e) => `${e.className}:${e.textContent}`));
      expect(notes).toEqual(note ? [note] : []);
      expect(await dlg.locator("[data-chk-install]").isEnabled()).toBe(enabled);
    });
  });

  it.each([
    { name: "a world-only package", over: {}, report: { packs: [], issues: [] }, sub: "Sky Island" },
    { name: "a catalogue check", over: { title: "Stone Age" }, report: {}, sub: "Stone Age" },
    { name: "nothing named", over: {}, report: { packs: [], worlds: [], issues: [] }, sub: "stone.mcaddon" },
  ])("subtitle of $name", async ({ over, report, sub }) => {
    const replies = { list_packs: [], pick_package: "/p/x.mcpack", check_package: check(over, report) };
    await withScreen(h, { replies }, {}, async (s) => {
      const dlg = await pickAndCheck(s);
      expect(await dlg.locator(".sub").innerText()).toBe(sub);
    });
  });

  it.each([
    { name: "game closed", running: false, body: "In Minecraft, turn resource packs on under Settings → Global Resources" },
    { name: "game running at check time", running: true, body: "Minecraft is open. If the new packs don't show up" },
  ])("installs with the check's path and source ($name)", async ({ running, body }) => {
    const replies = {
      list_packs: [],
      pick_package: "/home/u/Downloads/stone.mcaddon",
      check_package: check({ gameRunning: running }),
      install_package: { check: REPORT, items: [item(1), item(2), item(3)] },
    };
    await withScreen(h, { replies, hold: ["install_package"] }, {}, async (s) => {
      const p = s.page;
      const dlg = await pickAndCheck(s);
      const lists = (await s.callsOf("list_packs")).length;
      await p.click("[data-chk-install]");
      await expect.poll(() => dlg.locator("[data-chk-install]").innerText()).toBe("Installing…");
      expect(await dlg.getByRole("button", { name: "Cancel" }).isDisabled()).toBe(true);
      await p.keyboard.press("Escape");
      await p.mouse.click(5, 200);
      expect(await dlg.isVisible()).toBe(true);
      await p.evaluate(() => window.__ORVB_STUB_BRIDGE__!.release("install_package"));
      await dlg.waitFor({ state: "detached" });
      const toast = await lastToast(s, "ok");
      expect(toast).toContain("Installed 3 item(s)");
      expect(toast).toContain(body);
      expect(await argsOf(s, "install_package")).toEqual([{ path: "/home/u/Downloads/stone.mcaddon", source: "file:stone.mcaddon" }]);
      await argsOf(s, "list_packs", lists + 1);
    });
  });

  it("a failed install stays in the dialog and may be tried again", async () => {
    const replies = { list_packs: [], pick_package: "/p/x.mcpack", check_package: check() };
    const failures = { install_package: "the shell could not read the arguments" };
    await withScreen(h, { replies, failures }, {}, async (s) => {
      const p = s.page;
      const dlg = await pickAndCheck(s);
      await p.click("[data-chk-install]");
      const panel = dlg.locator(".err");
      await panel.waitFor();
      expect(await panel.locator("p").innerText()).toBe("the shell could not read the arguments");
      expect(await panel.getByRole("button", { name: "Try again" }).count()).toBe(0);
      expect(await dlg.locator("[data-chk-install]").isEnabled()).toBe(true);
      await p.click("[data-chk-install]");
      await argsOf(s, "install_package", 2);
      expect(await s.callsOf("list_packs")).toHaveLength(1);
      await dlg.getByRole("button", { name: "Cancel" }).click();
      await dlg.waitFor({ state: "detached" });
    });
  });

  it("a failed check is a bad toast and opens no dialog; a cancelled pick checks nothing", async () => {
    const failures = { check_package: rejection("parse", "not a zip archive", "badPackage") };
    await withScreen(h, { replies: { list_packs: [], pick_package: "/p/broken.mcpack" }, failures }, {}, async (s) => {
      const p = s.page;
      await open(s);
      await p.click("[data-install-file]");
      expect(await lastToast(s, "bad")).toContain("not a zip archive");
      expect(await p.getByRole("dialog").count()).toBe(0);
      await p.evaluate(() => window.__ORVB_STUB_BRIDGE__!.setReply("pick_package", null));
      await p.click("[data-install-file]");
      await argsOf(s, "pick_package", 2);
      expect(await s.callsOf("check_package")).toHaveLength(1);
    });
  });

  it("shows the busy text in the bottom bar while checking; Open folder asks for the packs folder", async () => {
    const replies = { list_packs: [], pick_package: "/p/x.mcpack", check_package: check() };
    await withScreen(h, { replies, hold: ["check_package"] }, {}, async (s) => {
      const p = s.page;
      await open(s);
      await p.getByRole("button", { name: "Open folder" }).click();
      expect(await argsOf(s, "open_folder", 1)).toEqual([{ kind: "packs" }]);
      await p.click("[data-install-file]");
      await expect.poll(() => p.locator("footer.bar .prog").innerText()).toBe("Checking the package…");
      await p.evaluate(() => window.__ORVB_STUB_BRIDGE__!.release("check_package"));
      await p.getByRole("dialog").waitFor();
      await expect.poll(() => p.locator("footer.bar .prog").innerText()).toBe("Ready");
    });
  });
});
