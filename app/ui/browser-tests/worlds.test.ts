// The worlds screen in the real browser with the stand-in bridge.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { Harness, type Session } from "./harness";
import { argsOf, lastToast, rejection, withScreen } from "./screens-support";

const h = new Harness();
beforeAll(() => h.start());
afterAll(() => h.stop());

function world(over: Record<string, unknown>) {
  return {
    id: "w1",
    dir: "C:/x/minecraftWorlds/w1",
    name: "World",
    icon: null,
    gameType: null,
    seed: null,
    lastPlayed: null,
    version: null,
    size: 2048,
    experiments: false,
    broken: null,
    ...over,
  };
}

const WORLDS = [
  world({ id: "full", name: "Full", gameType: 1, lastPlayed: 1700000000, version: "1.21.50", seed: -42, experiments: true }),
  world({ id: "bare", name: "Bare" }),
  world({ id: "zero", name: "Zero", gameType: 0, lastPlayed: 0, version: "", seed: 0 }),
  world({ id: "odd", name: "Odd", gameType: 7, size: 5 * 1024 * 1024 * 1024 }),
];
const BACKUPS = [{ path: "C:\\b\\full-1.mcworld", file: "full-1.mcworld", size: 1536, modified: 1700000000 }];
const list = (worlds: unknown[], backups: unknown[] = BACKUPS) => ({ dir: "C:/x/minecraftWorlds", worlds, backups });

// A seed beyond the exact range of a double, sent as the back end writes it.
const bigSeedReply = {
  raw: JSON.stringify(list([world({ id: "big", name: "Big" })])).replace('"seed":null', '"seed":-9007199254740993'),
};

const open = async (s: Session) => {
  await s.page.locator('[data-screen="worlds"]').waitFor();
};
const detail = (s: Session, id: string) => s.page.locator(`[data-world="${id}"] [data-world-detail]`).innerText();
const rowButtonsDisabled = (s: Session) =>
  s.page.locator("[data-world] button, [data-restore]").evaluateAll((els) => els.map((e) => (e as HTMLButtonElement).disabled));

describe("worlds list", () => {
  it("joins each world's present details, a seed of 0 included", async () => {
    await withScreen(h, { replies: { worlds_list: list(WORLDS) } }, { query: "?s=worlds" }, async (s) => {
      await open(s);
      await s.page.locator("[data-world-list]").waitFor();
      const cases = [
        { id: "full", text: "Creative · Played Nov 14, 2023 · 1.21.50 · 2 KB · Seed -42" },
        { id: "bare", text: "2 KB" },
        { id: "zero", text: "Survival · 2 KB · Seed 0" },
        { id: "odd", text: "wld.mode.7 · 5 GB" },
      ];
      for (const c of cases) expect(await detail(s, c.id), c.id).toBe(c.text);
      expect(await s.page.locator('[data-world="full"] .pill.warn').innerText()).toBe("Experiments on");
      expect(await s.page.locator('[data-world="bare"] .pill').count()).toBe(0);
      const backup = s.page.locator("[data-backup-list] .li");
      expect(await backup.locator(".nm").innerText()).toBe("full-1.mcworld");
      expect(await backup.locator(".mt").innerText()).toBe("Nov 14, 2023 · 1.5 KB");
    });
  });

  it("keeps every digit of a seed beyond a double", async () => {
    await withScreen(h, { replies: { worlds_list: bigSeedReply } }, { query: "?s=worlds" }, async (s) => {
      await open(s);
      await s.page.locator('[data-world="big"]').waitFor();
      expect(await detail(s, "big")).toBe("2 KB · Seed -9007199254740993");
    });
  });

  it("shows the empty states and opens both folders, ignoring failures", async () => {
    const failures = { open_folder: rejection("notFound", "folder not found", "folderNotFound") };
    await withScreen(h, { replies: { worlds_list: list([], []) }, failures }, { query: "?s=worlds" }, async (s) => {
      const p = s.page;
      await open(s);
      await p.getByText("No worlds yet").waitFor();
      await p.getByText("No backups yet.").waitFor();
      await p.locator('[data-screen="worlds"] .between .btn:not([data-restore-file])').first().click();
      await p.click("[data-open-backups]");
      expect(await argsOf(s, "open_folder", 2)).toEqual([{ kind: "worlds" }, { kind: "backups" }]);
      await p.waitForTimeout(100);
      expect(await p.locator(".toast").count()).toBe(0);
    });
  });

  it("shows the error panel and fetches again on retry", async () => {
    await withScreen(
      h,
      { failures: { worlds_list: rejection("io", "no access") } },
      { query: "?s=worlds" },
      async (s) => {
        const p = s.page;
        await open(s);
        await p.locator(".err").waitFor({ timeout: 10_000 });
        await p.evaluate(() => window.__ORVB_STUB_BRIDGE__!.setFailure("worlds_list", undefined));
        await p.evaluate(() => window.__ORVB_STUB_BRIDGE__!.setReply("worlds_list", { dir: null, worlds: [], backups: [] }));
        await p.click(".err button");
        await p.getByText("No worlds yet").waitFor();
      },
    );
  });
});

describe("worlds actions", () => {
  it("a backup holds every row button and the bar reads Working… until it ends; the toast names the bare file", async () => {
    const fixture = {
      replies: { worlds_list: list(WORLDS), world_backup: "C:\\Users\\u\\orvb\\backups\\Full-20240101.mcworld" },
      hold: ["world_backup"],
    };
    await withScreen(h, fixture, { query: "?s=worlds" }, async (s) => {
      const p = s.page;
      await open(s);
      await p.click('[data-world="full"] [data-backup]');
      expect(await argsOf(s, "world_backup", 1)).toEqual([{ id: "full" }]);
      await expect.poll(() => p.locator("footer.bar").innerText()).toContain("Working…");
      expect(new Set(await rowButtonsDisabled(s))).toEqual(new Set([true]));
      expect(await p.locator("[data-restore-file]").isDisabled()).toBe(false);
      await p.evaluate(() => window.__ORVB_STUB_BRIDGE__!.release("world_backup"));
      expect(await lastToast(s, "ok")).toContain("Backup saved: Full-20240101.mcworld");
      await expect.poll(async () => new Set(await rowButtonsDisabled(s))).toEqual(new Set([false]));
      expect(await p.locator("footer.bar").innerText()).not.toContain("Working…");
      await argsOf(s, "worlds_list", 2);
    });
  });

  it("restores from a backup and from a picked file; a cancelled pick starts nothing", async () => {
    const fixture = { replies: { worlds_list: list(WORLDS), pick_world_file: null } };
    await withScreen(h, fixture, { query: "?s=worlds" }, async (s) => {
      const p = s.page;
      await open(s);
      await p.click("[data-restore-file]");
      await argsOf(s, "pick_world_file", 1);
      await p.waitForTimeout(100);
      expect(await argsOf(s, "world_restore")).toEqual([]);
      expect(await p.locator("footer.bar").innerText()).not.toContain("Working…");

      await p.click("[data-restore]");
      expect(await lastToast(s, "ok")).toContain("World restored");
      await p.evaluate(() => window.__ORVB_STUB_BRIDGE__!.setReply("pick_world_file", "/home/u/Downloads/Castle.mcworld"));
      await p.click("[data-restore-file]");
      expect(await argsOf(s, "world_restore", 2)).toEqual([{ path: "C:\\b\\full-1.mcworld" }, { path: "/home/u/Downloads/Castle.mcworld" }]);
    });
  });

  it("a failed restore is a bad toast, and the list is fetched again all the same", async () => {
    const fixture = { replies: { worlds_list: list(WORLDS) }, failures: { world_restore: rejection("archive", "not a world") } };
    await withScreen(h, fixture, { query: "?s=worlds" }, async (s) => {
      await open(s);
      await s.page.click("[data-restore]");
      expect(await lastToast(s, "bad")).toContain("not a world");
      await argsOf(s, "worlds_list", 2);
    });
  });

  it("delete asks first; a failure keeps the confirmation open, a success closes it", async () => {
    const fixture = { replies: { worlds_list: list(WORLDS) }, failures: { world_delete: rejection("gameRunning", "busy", "gameRunning") } };
    await withScreen(h, fixture, { query: "?s=worlds" }, async (s) => {
      const p = s.page;
      await open(s);
      await p.click('[data-world="zero"] [data-world-remove]');
      const dlg = p.getByRole("dialog", { name: "Delete Zero?" });
      await dlg.waitFor();
      expect(await p.evaluate(() => document.activeElement?.textContent)).toBe("Cancel");
      await p.click("[data-delete-confirm]");
      expect(await lastToast(s, "bad")).toContain("Close Minecraft first");
      expect(await dlg.count()).toBe(1);
      await p.evaluate(() => window.__ORVB_STUB_BRIDGE__!.setFailure("world_delete", undefined));
      await p.click("[data-delete-confirm]");
      expect(await lastToast(s, "ok")).toContain("Zero was deleted");
      await dlg.waitFor({ state: "detached" });
      expect(await argsOf(s, "world_delete")).toEqual([{ id: "zero" }, { id: "zero" }]);
    });
  });
});
