// The settings and about screens in the real browser with the stand-in bridge.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { Harness, type Session } from "./harness";
import { argsOf, detects, lastToast, rejection, withScreen } from "./screens-support";

const h = new Harness();
beforeAll(() => h.start());
afterAll(() => h.stop());

const open = (s: Session) => s.page.locator('[data-screen="settings"]').waitFor();
const status = (state: string, latest: string | null) => ({
  state,
  current: "0.2.0",
  latest,
  rollout: null,
  bucket: 17,
  notes: null,
  error: null,
});
const setReply = (s: Session, cmd: string, reply: unknown) =>
  s.page.evaluate(([c, r]) => window.__ORVB_STUB_BRIDGE__!.setReply(c as string, r), [cmd, reply] as const);

describe("settings: update check", () => {
  it("shows each state's text; only an available update is announced and installed", async () => {
    await withScreen(h, {}, { query: "?s=settings" }, async (s) => {
      const p = s.page;
      await open(s);
      expect(await p.locator("[data-update-state]").count()).toBe(0);
      const cases = [
        { state: "upToDate", latest: "0.2.0", text: "You have the latest version (0.2.0)." },
        { state: "notYet", latest: "0.3.0", text: "Version 0.3.0 is rolling out and will reach you soon." },
        { state: "notYet", latest: null, text: "Version  is rolling out and will reach you soon." },
        { state: "paused", latest: null, text: "Updates are paused for now." },
        { state: "noReleases", latest: null, text: "You're up to date." },
        { state: "error", latest: null, text: "Couldn't check for updates right now." },
        { state: "available", latest: "0.3.0", text: "Version 0.3.0 is available — it will install now." },
      ];
      for (const [i, c] of cases.entries()) {
        await setReply(s, "check_app_update", status(c.state, c.latest));
        await p.click("[data-check-update]");
        await argsOf(s, "check_app_update", i + 1);
        await expect.poll(() => p.locator("[data-update-state]").textContent()).toBe(c.text);
      }
      expect(await lastToast(s, "ok")).toContain("Version 0.3.0 is available — it will install now.");
      expect(await p.locator('.toast[data-toast="ok"]').count()).toBe(1);
      expect(await argsOf(s, "install_app_update", 1)).toEqual([{}]);
      expect(await argsOf(s, "check_app_update")).toEqual(cases.map(() => ({})));
    });
  });

  it("reads Checking… while the check runs", async () => {
    await withScreen(h, { hold: ["check_app_update"], replies: { check_app_update: status("paused", null) } }, { query: "?s=settings" }, async (s) => {
      const p = s.page;
      await open(s);
      await p.click("[data-check-update]");
      await expect.poll(() => p.locator("[data-update-state]").textContent()).toBe("Checking…");
      await p.evaluate(() => window.__ORVB_STUB_BRIDGE__!.release("check_app_update"));
      await expect.poll(() => p.locator("[data-update-state]").textContent()).toBe("Updates are paused for now.");
    });
  });

  it.each([
    { name: "a check", hold: "check_app_update", reply: status("paused", null) },
    { name: "a check and the install it starts", hold: "install_app_update", reply: status("available", "0.3.0") },
  ])("keeps Check now disabled while $name runs", async ({ hold, reply }) => {
    await withScreen(h, { hold: [hold], replies: { check_app_update: reply } }, { query: "?s=settings" }, async (s) => {
      const p = s.page;
      const button = p.locator("[data-check-update]");
      await open(s);
      await button.click();
      await argsOf(s, hold, 1);
      expect(await button.isDisabled()).toBe(true);
      // Pressed again while it runs: nothing new starts (a call is recorded as it is made).
      await button.click({ force: true });
      expect(await argsOf(s, "check_app_update")).toHaveLength(1);
      await p.evaluate((c) => window.__ORVB_STUB_BRIDGE__!.release(c), hold);
      await expect.poll(() => button.isEnabled()).toBe(true);
      await button.click();
      await argsOf(s, "check_app_update", 2);
    });
  });

  it.each([
    {
      name: "an update whose signature fails",
      fixture: {
        replies: { check_app_update: status("available", "0.3.0") },
        failures: { install_app_update: rejection("signature", "bad signature", "updateSignature") },
      },
      text: "The update didn't pass the signature check, so it wasn't installed.",
      installs: 1,
    },
    {
      name: "a check that fails",
      fixture: { failures: { check_app_update: rejection("network", "offline") } },
      text: "Can't reach Orvanta right now.",
      installs: 0,
    },
  ])("$name: a bad toast and no status line", async ({ fixture, text, installs }) => {
    await withScreen(h, fixture, { query: "?s=settings" }, async (s) => {
      const p = s.page;
      await open(s);
      await p.click("[data-check-update]");
      expect(await lastToast(s, "bad")).toContain(text);
      await expect.poll(() => p.locator("[data-update-state]").count()).toBe(0);
      expect(await argsOf(s, "install_app_update")).toHaveLength(installs);
    });
  });
});

describe("settings: stored settings", () => {
  it("stores each change and shows the stored value", async () => {
    await withScreen(h, {}, { query: "?s=settings" }, async (s) => {
      const p = s.page;
      await open(s);
      expect(await p.getAttribute('[data-theme-chip="dark"]', "aria-pressed")).toBe("true");
      expect(await p.locator("#lang").inputValue()).toBe("en");
      expect(await p.locator("#lang option").evaluateAll((els) => els.map((e) => (e as HTMLOptionElement).value))).toEqual([
        "auto", "en", "vi", "es", "pt", "ru", "id", "th", "zh", "ja", "ko", "fr", "de", "tr", "pl", "it", "ar",
      ]);
      expect(await p.locator("[data-reports] option").allTextContents()).toEqual([
        "Ask me before sending",
        "Send automatically",
        "Never send",
      ]);

      await p.click('[data-theme-chip="light"]');
      await expect.poll(() => p.evaluate(() => document.documentElement.dataset.theme)).toBe("light");
      await expect.poll(() => p.getAttribute('[data-theme-chip="light"]', "aria-pressed")).toBe("true");
      await p.click("[data-lowspec-toggle]");
      await expect.poll(() => p.evaluate(() => document.documentElement.dataset.lowspec)).toBe("1");
      await p.selectOption("[data-reports]", "off");
      await p.click("[data-auto-update]");
      await p.selectOption("#lang", "de");
      const patches = (await argsOf(s, "set_settings", 5)).map((a) => a.patch);
      expect(patches).toEqual([{ theme: "light" }, { lowSpec: true }, { reports: "off" }, { autoUpdate: false }, { language: "de" }]);
      expect(await p.locator("[data-lowspec-toggle]").isChecked()).toBe(true);
      expect(await p.locator("[data-auto-update]").isChecked()).toBe(false);
      expect(await p.locator("[data-reports]").inputValue()).toBe("off");
      await expect.poll(() => p.locator("#lang").inputValue()).toBe("de");
    });
  });

  it("a failed change leaves the control as stored, without a message", async () => {
    await withScreen(h, {}, { query: "?s=settings" }, async (s) => {
      const p = s.page;
      await open(s);
      await p.evaluate(() => window.__ORVB_STUB_BRIDGE__!.setFailure("set_settings", { code: "io", message: "disk full", context: {} }));
      await p.click("[data-lowspec-toggle]");
      await argsOf(s, "set_settings", 1);
      expect(await p.locator("[data-lowspec-toggle]").isChecked()).toBe(false);
      await p.selectOption("[data-reports]", "always");
      await argsOf(s, "set_settings", 2);
      expect(await p.locator("[data-reports]").inputValue()).toBe("ask");
      expect(await p.locator(".toast").count()).toBe(0);
    });
  });
});

describe("settings: Minecraft and folders", () => {
  const rows = (s: Session) =>
    s.page.locator("[data-set-minecraft] .kv > *").evaluateAll((els) => els.map((e) => (e as HTMLElement).innerText.trim()));

  it("with no game: Not installed and three folders not found, without buttons", async () => {
    await withScreen(h, { detect: detects.none }, { query: "?s=settings" }, async (s) => {
      await open(s);
      await s.page.locator("[data-game-version]").waitFor();
      expect(await rows(s)).toEqual([
        "Version", "Not installed",
        "Data folder", "Not found",
        "Packs folder", "Not found",
        "Worlds folder", "Not found",
      ]);
      expect(await s.page.locator('[data-set-minecraft] [data-folder] button').count()).toBe(0);
      expect(await s.page.locator("[data-set-minecraft] .note").count()).toBe(0);
    });
  });

  it("an unofficial copy without a signature kind reads ? as its kind, with the note", async () => {
    const detect = {
      ...detects.unofficial,
      detection: { ...detects.unofficial.detection, installs: [{ ...detects.unofficial.detection.installs[0], signatureKind: "" }] },
    };
    await withScreen(h, { detect }, { query: "?s=settings" }, async (s) => {
      await open(s);
      const source = s.page.locator("[data-game-source] .pill");
      await source.waitFor();
      expect(await source.evaluate((e) => `${e.className}:${e.textContent}`)).toBe("pill warn:Not the Microsoft Store (?)");
      expect(await s.page.locator("[data-set-minecraft] .note").innerText()).toContain("wasn't installed from the Microsoft Store");
    });
  });

  it("shows the official game and opens each folder; a look again detects afresh", async () => {
    await withScreen(
      h,
      { failures: { open_folder: rejection("notFound", "folder not found", "folderNotFound") } },
      { query: "?s=settings" },
      async (s) => {
        const p = s.page;
        await open(s);
        await p.locator('[data-folder="app"] button').waitFor();
        expect(await rows(s)).toEqual([
          "Version", "1.21.50.7",
          "Package", "Microsoft.MinecraftUWP_1.21.5007.0_x64__8wekyb3d8bbwe",
          "Source", "Microsoft Store",
          "Data folder", "C:/Users/u/AppData/Roaming/Minecraft Bedrock",
          "Packs folder", "C:/x/packs",
          "Worlds folder", "C:/x/minecraftWorlds",
        ]);
        expect(await p.getAttribute('[data-folder="packs"] .mono', "title")).toBe("C:/x/packs");
        for (const kind of ["data", "packs", "worlds", "app"]) await p.click(`[data-folder="${kind}"] button`);
        expect(await argsOf(s, "open_folder", 4)).toEqual([{ kind: "data" }, { kind: "packs" }, { kind: "worlds" }, { kind: "app" }]);
        expect(await p.locator('[data-folder="app"] .mono').innerText()).toBe("/home/u/.orvb");
        await p.click("[data-recheck]");
        expect(await argsOf(s, "detect", 2)).toEqual([{ force: false }, { force: true }]);
        expect(await p.locator(".toast").count()).toBe(0);
      },
    );
  });
});

describe("about", () => {
  it("shows version, disclaimer and texts, and opens the maker's site ignoring a failure", async () => {
    await withScreen(h, { failures: { open_orm: rejection("unsupported", "no") } }, { query: "?s=about" }, async (s) => {
      const p = s.page;
      await p.locator('[data-screen="about"]').waitFor();
      await p.getByText("Version 0.2.0").waitFor();
      expect(await p.locator("[data-disclaimer]").innerText()).not.toBe("");
      expect(await p.locator("[data-requires]").innerText()).toBe("Requires a legitimately purchased copy of Minecraft: Bedrock Edition.");
      const colours = await p.evaluate(() => [
        getComputedStyle(document.querySelector("[data-requires] b")!).color,
        getComputedStyle(document.body).color,
      ]);
      expect(colours[0]).toBe(colours[1]);
      await p.click("[data-about-site]");
      expect(await argsOf(s, "open_orm", 1)).toEqual([{ url: "https://orvanta.net/" }]);
      await p.waitForTimeout(100);
      expect(await p.locator(".toast").count()).toBe(0);
    });
  });
});
