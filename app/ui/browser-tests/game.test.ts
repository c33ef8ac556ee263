// The first-run screen, the game screen and the profiles panel in the real
// browser with the stand-in bridge.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { Harness, type Session } from "./harness";
import { argsOf, detects, lastToast, rejection, withScreen } from "./screens-support";

const h = new Harness();
beforeAll(() => h.start());
afterAll(() => h.stop());

const FIRST = { settings: { firstRunDone: false } };

describe("first-run screen", () => {
  it.each([
    {
      name: "the official release",
      detect: detects.official,
      card: "found",
      texts: ["Minecraft for Windows 1.21.50.7 is installed on this computer."],
      dataAt: "C:/Users/u/AppData/Roaming/Minecraft Bedrock",
      note: false,
      start: "Get started",
    },
    {
      name: "only the Preview",
      detect: detects.previewOnly,
      card: "found",
      texts: ["Minecraft for Windows 1.21.60.21 is installed on this computer."],
      dataAt: "C:/Users/u/AppData/Roaming/Minecraft Bedrock Preview",
      note: false,
      start: "Get started",
    },
    {
      name: "an unofficial copy",
      detect: detects.unofficial,
      card: "found",
      texts: ["Minecraft for Windows 1.21.50.7 is installed on this computer."],
      dataAt: "C:/Users/u/AppData/Roaming/Minecraft Bedrock",
      note: true,
      start: "Get started",
    },
    {
      name: "no data folder",
      detect: detects.noData,
      card: "found",
      texts: ["Minecraft for Windows 1.21.50.7 is installed on this computer."],
      dataAt: null,
      note: false,
      start: "Get started",
    },
    { name: "no game", detect: detects.none, card: "none", texts: ["Minecraft wasn't found"], dataAt: null, note: false, start: "Just browse the catalog" },
  ])("reports $name", async ({ detect, card, texts, dataAt, note, start }) => {
    await withScreen(h, { ...FIRST, detect }, {}, async (s) => {
      const p = s.page;
      const box = p.locator(`[data-first="${card}"]`);
      await box.waitFor();
      const text = await box.innerText();
      for (const t of texts) expect(text).toContain(t);
      if (card === "found") {
        const mono = box.locator(".mono");
        expect(await mono.count()).toBe(dataAt ? 1 : 0);
        if (dataAt) {
          expect(await mono.innerText()).toBe(`Minecraft data folder: ${dataAt}`);
          expect(await mono.getAttribute("title")).toBe(dataAt);
        }
        expect(await box.locator(".pill.ok").innerText()).toMatch(/^1\.21\./);
      }
      expect(await box.locator(".note").count()).toBe(note ? 1 : 0);
      expect(await p.locator("[data-first-start]").innerText()).toBe(start);
      await p.click("[data-first-start]");
      await p.locator('[data-screen="library"]').waitFor();
      expect(await argsOf(s, "set_settings")).toEqual([{ patch: { firstRunDone: true } }]);
    });
  });

  it("without a game: the Store with no channel, and Check again detecting afresh", async () => {
    await withScreen(h, { ...FIRST, detect: detects.none }, {}, async (s) => {
      const p = s.page;
      await p.locator('[data-first="none"]').waitFor();
      await p.click("[data-first-store]");
      expect(await argsOf(s, "open_store", 1)).toEqual([{ channel: null }]);
      // The fresh detection finds the game, a little later so the button can be seen waiting.
      await p.evaluate((found) => {
        window.__ORVB_STUB_BRIDGE__!.setReply("detect", () => new Promise((ok) => setTimeout(() => ok(found), 300)));
      }, detects.official);
      await p.click("[data-first-again]");
      await expect.poll(() => p.locator("[data-first-again]").isDisabled()).toBe(true);
      await p.locator('[data-first="found"]').waitFor();
      expect((await argsOf(s, "detect")).at(-1)).toEqual({ force: true });
      expect(await p.locator("[data-first-start]").innerText()).toBe("Get started");
    });
  });

  it("a failing Store link is a bad toast; a failed store of the first run stays on the screen", async () => {
    const failures = { open_store: rejection("unsupported", "no store", "noStore"), set_settings: rejection("io", "disk full") };
    await withScreen(h, { ...FIRST, detect: detects.none, failures }, {}, async (s) => {
      const p = s.page;
      await p.click("[data-first-store]");
      expect(await lastToast(s, "bad")).toContain("The Microsoft Store isn't available on this PC.");
      await p.click("[data-first-start]");
      await argsOf(s, "set_settings", 1);
      expect(await p.locator('[data-screen="first"]').count()).toBe(1);
    });
  });
});

const openGame = async (s: Session) => {
  await s.page.locator('[data-screen="game"] [data-channel="preview"]').waitFor();
};

const card = (s: Session, ch: string) => s.page.locator(`[data-channel="${ch}"]`);
const buttons = (s: Session, ch: string) =>
  card(s, ch).locator("button").evaluateAll((els) => els.map((e) => (e as HTMLButtonElement).innerText.replace(/\s+/g, " ").trim()));
const pills = (s: Session, ch: string) => card(s, ch).locator(".pill").evaluateAll((els) => els.map((e) => `${e.className}:${e.textContent}`));

const V = (channel: string, installed: string, latest: string | null, updateAvailable: boolean) => ({ channel, installed, latest, updateAvailable });

describe("game screen", () => {
  it.each([
    {
      name: "official release with an update, preview not installed",
      detect: detects.official,
      versions: [V("release", "1.21.50.7", "1.21.51.2", true)],
      release: { pills: ["pill ok:Managing", "pill warn:Update available: 1.21.51.2", "pill ok:Microsoft Store"], buttons: ["Play Experimental", "Update in Microsoft Store"] },
      preview: { pills: [], buttons: ["Get it on Microsoft Store"], text: "Minecraft Preview isn't installed on this computer." },
    },
    {
      name: "official release up to date",
      detect: detects.official,
      versions: [V("release", "1.21.50.7", "1.21.50.7", false)],
      release: { pills: ["pill ok:Managing", "pill ok:Up to date", "pill ok:Microsoft Store"], buttons: ["Play Experimental"] },
      preview: { pills: [], buttons: ["Get it on Microsoft Store"] },
    },
    {
      name: "latest unknown",
      detect: detects.official,
      versions: [V("release", "1.21.50.7", null, false)],
      release: { pills: ["pill ok:Managing", "pill ok:Microsoft Store"], buttons: ["Play Experimental"] },
      preview: { pills: [], buttons: ["Get it on Microsoft Store"] },
    },
    {
      name: "an unofficial release",
      detect: detects.unofficial,
      versions: [],
      release: { pills: ["pill ok:Managing", "pill warn:Not supported"], buttons: ["Get it on Microsoft Store"], note: true },
      preview: { pills: [], buttons: ["Get it on Microsoft Store"] },
    },
    {
      name: "only the Preview",
      detect: detects.previewOnly,
      versions: [V("preview", "1.21.60.21", null, false)],
      release: { pills: ["pill ok:Managing"], buttons: ["Get it on Microsoft Store"], text: "Minecraft isn't installed on this computer." },
      preview: { pills: ["pill ok:Microsoft Store"], buttons: ["Manage this one", "Play Experimental"] },
    },
  ])("$name", async ({ detect, versions, release, preview }) => {
    await withScreen(h, { detect, replies: { versions_check: versions, profiles_list: { channel: "release", profiles: [], gameRunning: false } } }, { query: "?s=game" }, async (s) => {
      await openGame(s);
      for (const [ch, want] of [["release", release], ["preview", preview]] as const) {
        await expect.poll(() => pills(s, ch), { message: ch }).toEqual(want.pills);
        expect(await buttons(s, ch), ch).toEqual(want.buttons);
        if ("text" in want) expect(await card(s, ch).innerText()).toContain(want.text);
        expect(await card(s, ch).locator(".note").count()).toBe("note" in want && want.note ? 1 : 0);
      }
      expect(await card(s, "release").getAttribute("class")).toBe("panel chcard on");
      expect(await argsOf(s, "versions_check", 1)).toEqual([{ force: false }]);
    });
  });

  it("card buttons call the game, the updates page and the Store; failures are bad toasts", async () => {
    const versions = [V("release", "1.21.50.7", "1.21.51.2", true)];
    const failures = { open_game: rejection("notFound", "no game", "noBedrock") };
    await withScreen(h, { detect: detects.official, replies: { versions_check: versions }, failures }, { query: "?s=game" }, async (s) => {
      const p = s.page;
      await openGame(s);
      await p.click('[data-play-channel="release"]');
      expect(await lastToast(s, "bad")).toContain("Minecraft isn't installed. Get it from the official Microsoft Store.");
      await p.click("[data-open-updates]");
      await p.click('[data-get="preview"]');
      expect(await argsOf(s, "open_game")).toEqual([{ channel: "release" }]);
      expect(await argsOf(s, "open_updates", 1)).toEqual([{}]);
      expect(await argsOf(s, "open_store", 1)).toEqual([{ channel: "preview" }]);
    });
  });

  it("choosing the Preview stores it, detects afresh and lists its profiles", async () => {
    await withScreen(
      h,
      { detect: detects.both, replies: { versions_check: [], profiles_list: { channel: "release", profiles: [], gameRunning: false } } },
      { query: "?s=game" },
      async (s) => {
        const p = s.page;
        await openGame(s);
        await argsOf(s, "profiles_list", 1);
        await p.click('[data-pick-channel="preview"]');
        await expect.poll(() => card(s, "preview").getAttribute("class")).toBe("panel chcard on");
        expect(await argsOf(s, "set_settings")).toEqual([{ patch: { channel: "preview" } }]);
        await argsOf(s, "profiles_list", 2);
        expect((await argsOf(s, "detect")).at(-1)).toEqual({ force: true });
        expect(await card(s, "release").locator("[data-pick-channel]").count()).toBe(1);
      },
    );
  });

  it("Look for Minecraft again detects afresh and checks the versions again; without a data folder there are no profiles", async () => {
    await withScreen(h, { detect: detects.noData, replies: { versions_check: [] } }, { query: "?s=game" }, async (s) => {
      const p = s.page;
      await openGame(s);
      await argsOf(s, "versions_check", 1);
      expect(await p.locator("[data-profiles]").count()).toBe(0);
      await p.click("[data-recheck]");
      await argsOf(s, "versions_check", 2);
      expect((await argsOf(s, "detect")).at(-1)).toEqual({ force: true });
      expect(await s.callsOf("profiles_list")).toEqual([]);
    });
  });
});

const profile = (id: string, name: string, active: boolean, bytes: number) => ({ id, name, created: "20260101-000000", active, packs: 3, worlds: 2, bytes });
const PROFILES = [profile("p1", "Main", true, 0), profile("p2", "Modded", false, 1536), profile("p3", "Empty", false, 0)];
const list = (gameRunning = false) => ({ channel: "release", profiles: PROFILES, gameRunning });

describe("profiles panel", () => {
  it.each([
    { name: "game closed", running: false, use: true },
    { name: "game running", running: true, use: false },
  ])("rows, counts and controls with the $name", async ({ running, use }) => {
    await withScreen(h, { replies: { profiles_list: list(running), versions_check: [] } }, { query: "?s=game" }, async (s) => {
      const p = s.page;
      await p.locator('[data-profile="p3"]').waitFor();
      const rows = await p.locator("[data-profile]").evaluateAll((els) => els.map((e) => [e.querySelector(".nm")?.textContent, e.querySelector(".mt")?.textContent]));
      expect(rows).toEqual([
        ["Main", "3 packs · 2 worlds"],
        ["Modded", "3 packs · 2 worlds · 1.5 KB"],
        ["Empty", "3 packs · 2 worlds"],
      ]);
      expect(await p.locator('[data-profile="p1"] .pill.ok').innerText()).toBe("In use");
      expect(await p.locator('[data-profile="p1"] button').count()).toBe(0);
      expect(await p.locator('[data-profile-switch="p2"]').isEnabled()).toBe(use);
      expect(await p.locator('[data-profile-delete="p2"]').isEnabled()).toBe(true);
      expect(await p.locator('[data-profile-delete="p2"]').getAttribute("aria-label")).toBe("Remove");
      expect(await p.getByText("Close Minecraft to switch profiles.").count()).toBe(running ? 1 : 0);
    });
  });

  it("runs one action at a time: a switch disables every control, then toasts, detects afresh and refreshes the lists", async () => {
    await withScreen(h, { replies: { profiles_list: list(), versions_check: [] }, hold: ["profile_switch"] }, { query: "?s=game" }, async (s) => {
      const p = s.page;
      await p.locator('[data-profile="p2"]').waitFor();
      await p.click('[data-profile-switch="p2"]');
      await expect.poll(() => p.locator("[data-profile-switch]:enabled, [data-profile-delete]:enabled").count()).toBe(0);
      expect(await argsOf(s, "profile_switch")).toEqual([{ id: "p2" }]);
      const lists = (await s.callsOf("profiles_list")).length;
      await p.evaluate(() => window.__ORVB_STUB_BRIDGE__!.release("profile_switch"));
      expect(await lastToast(s, "ok")).toContain("Switched to Modded");
      await argsOf(s, "profiles_list", lists + 1);
      expect((await argsOf(s, "detect")).at(-1)).toEqual({ force: true });
      await expect.poll(() => p.locator("[data-profile-switch]:enabled").count()).toBe(2);
    });
  });

  it.each([
    { name: "a delete", click: '[data-profile-delete="p3"]', cmd: "profile_delete", args: { id: "p3" }, reason: "profileActive", text: "Switch to another profile before removing this one." },
    { name: "a switch", click: '[data-profile-switch="p2"]', cmd: "profile_switch", args: { id: "p2" }, reason: "profileConflict", text: "both copies of a profile folder exist" },
  ])("$name that fails is a bad toast and changes nothing", async ({ click, cmd, args, reason, text }) => {
    const failures = { [cmd]: rejection("other", "refused", reason) };
    await withScreen(h, { replies: { profiles_list: list(), versions_check: [] }, failures }, { query: "?s=game" }, async (s) => {
      const p = s.page;
      await p.locator('[data-profile="p2"]').waitFor();
      await p.click(click);
      expect(await lastToast(s, "bad")).toContain(text);
      expect(await argsOf(s, cmd)).toEqual([args]);
      expect(await s.callsOf("profiles_list")).toHaveLength(1);
      expect(await s.page.locator(".toast").count()).toBe(1);
    });
  });

  it("a delete that works posts no toast and refreshes the list", async () => {
    await withScreen(h, { replies: { profiles_list: list(), versions_check: [] } }, { query: "?s=game" }, async (s) => {
      const p = s.page;
      await p.locator('[data-profile="p3"]').waitFor();
      await p.click('[data-profile-delete="p3"]');
      await argsOf(s, "profiles_list", 2);
      expect(await argsOf(s, "profile_delete")).toEqual([{ id: "p3" }]);
      expect(await p.locator(".toast").count()).toBe(0);
    });
  });

  it("a failed list shows the error panel, is not retried, and keeps New profile disabled until a list arrives", async () => {
    const failures = { profiles_list: rejection("io", "profiles.json unreadable") };
    await withScreen(h, { replies: { versions_check: [] }, failures }, { query: "?s=game" }, async (s) => {
      const p = s.page;
      const panel = p.locator("[data-profiles] .err");
      await panel.waitFor();
      await p.waitForTimeout(1500);
      expect(await s.callsOf("profiles_list")).toHaveLength(1);
      expect(await p.locator("[data-profile-new]").isDisabled()).toBe(true);
      await p.evaluate((l) => {
        window.__ORVB_STUB_BRIDGE__!.setFailure("profiles_list", undefined);
        window.__ORVB_STUB_BRIDGE__!.setReply("profiles_list", l);
      }, list());
      await panel.getByRole("button", { name: "Try again" }).click();
      await p.locator('[data-profile="p1"]').waitFor();
      expect(await p.locator("[data-profile-new]").isEnabled()).toBe(true);
    });
  });
});

describe("new-profile dialog", () => {
  it("takes a trimmed name of at most 40 characters; Enter creates nothing; Cancel keeps what was typed", async () => {
    await withScreen(h, { replies: { profiles_list: list(), versions_check: [], profile_create: profile("p4", "New", false, 0) } }, { query: "?s=game" }, async (s) => {
      const p = s.page;
      await p.click("[data-profile-new]");
      const dlg = p.getByRole("dialog", { name: "New profile" });
      await dlg.waitFor();
      expect(await p.evaluate(() => document.activeElement?.hasAttribute("data-profile-name"))).toBe(true);
      const create = dlg.locator("[data-profile-create]");
      await p.keyboard.type("   ");
      expect(await create.isDisabled()).toBe(true);
      await p.fill("[data-profile-name]", "");
      await p.keyboard.type("x".repeat(41));
      expect(await p.inputValue("[data-profile-name]")).toHaveLength(40);
      await p.fill("[data-profile-name]", "  Survival  ");
      await p.keyboard.press("Enter");
      await p.waitForTimeout(200);
      expect(await s.callsOf("profile_create")).toEqual([]);
      await dlg.getByRole("button", { name: "Cancel" }).click();
      await dlg.waitFor({ state: "detached" });
      await p.click("[data-profile-new]");
      expect(await p.inputValue("[data-profile-name]")).toBe("  Survival  ");
      expect(await dlg.getByRole("checkbox").isChecked()).toBe(true);
      await dlg.getByRole("checkbox").uncheck();
      await create.click();
      await dlg.waitFor({ state: "detached" });
      expect(await argsOf(s, "profile_create")).toEqual([{ name: "Survival", copyPacks: false }]);
      await argsOf(s, "profiles_list", 2);
      expect(await p.locator(".toast").count()).toBe(0);
      // The name is cleared; the box keeps its last state.
      await p.click("[data-profile-new]");
      expect(await p.inputValue("[data-profile-name]")).toBe("");
      expect(await dlg.getByRole("checkbox").isChecked()).toBe(false);
    });
  });

  it("a refused name keeps the dialog open with the name", async () => {
    const failures = { profile_create: rejection("other", "exists", "profileExists") };
    await withScreen(h, { replies: { profiles_list: list(), versions_check: [] }, failures }, { query: "?s=game" }, async (s) => {
      const p = s.page;
      await p.click("[data-profile-new]");
      await p.fill("[data-profile-name]", "Main");
      await p.click("[data-profile-create]");
      expect(await lastToast(s, "bad")).toContain("A profile with this name already exists.");
      expect(await p.getByRole("dialog").count()).toBe(1);
      expect(await p.inputValue("[data-profile-name]")).toBe("Main");
      expect(await p.locator("[data-profile-create]").isEnabled()).toBe(true);
    });
  });
});
