// The frame in the real browser under the shell's content-security policy.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { expectClean, Harness, officialDetect, screenshotPath, type Session } from "./harness";

const h = new Harness();
beforeAll(() => h.start());
afterAll(() => h.stop());

async function withPage(fixture: Parameters<Harness["open"]>[0], opts: Parameters<Harness["open"]>[1], run: (s: Session) => Promise<void>) {
  const s = await h.open(fixture, opts);
  try {
    await run(s);
    expectClean(s);
  } finally {
    await s.close();
  }
}

const frameShown = (s: Session) => s.page.locator("header.title").waitFor();

describe("frame", () => {
  it.each([
    { name: "dark", settings: { theme: "dark" }, bg: "rgb(15, 18, 22)", lowspec: "0" },
    { name: "light", settings: { theme: "light" }, bg: "rgb(246, 248, 251)", lowspec: "0" },
    { name: "low-end", settings: { theme: "dark", lowSpec: true }, bg: "rgb(15, 18, 22)", lowspec: "1" },
  ])("renders title bar, rail and bottom bar in $name", async ({ name, settings, bg, lowspec }) => {
    await withPage({ settings }, {}, async (s) => {
      await frameShown(s);
      const p = s.page;
      await expect(p.locator("nav.rail button[data-nav]").count()).resolves.toBe(8);
      await expect(p.locator("footer.bar [data-gamebox]").innerText()).resolves.toContain("1.21.50.7 · Microsoft Store");
      await expect(p.locator(".ver").innerText()).resolves.toBe("Beta 0.2.0");
      expect(await p.evaluate(() => getComputedStyle(document.body).backgroundColor)).toBe(bg);
      expect(await p.evaluate(() => document.documentElement.dataset.lowspec)).toBe(lowspec);
      expect(await p.title()).toBe("orvanta Bedrock");
      await p.screenshot({ path: screenshotPath(`frame-${name}.png`) });
      // Dialogs lose their shadow in low-end mode only.
      await p.click("[data-report-open]");
      const shadow = await p.locator(".dlg").evaluate((el) => getComputedStyle(el).boxShadow);
      expect(shadow === "none").toBe(lowspec === "1");
      await p.keyboard.press("Escape");
    });
  });

  it.each([
    { query: "?s=doctor", screen: "doctor" },
    { query: "?s=about", screen: "about" },
    { query: "?s=first", screen: "library" },
    { query: "?s=bogus", screen: "library" },
    { query: "", screen: "library" },
  ])("starts on $screen for '$query'", async ({ query, screen }) => {
    await withPage({}, { query }, async (s) => {
      await s.page.locator(`[data-screen="${screen}"]`).waitFor();
      expect(await s.page.getAttribute(`[data-nav="${screen}"]`, "aria-current")).toBe("page");
      expect(await s.page.locator("[aria-current]").count()).toBe(1);
    });
  });

  it("rail is a labelled navigation landmark and switches screens", async () => {
    await withPage({}, {}, async (s) => {
      const p = s.page;
      await frameShown(s);
      expect(await p.getAttribute("nav.rail", "aria-label")).toBe("Main");
      await p.click('[data-nav="worlds"]');
      await p.locator('[data-screen="worlds"]').waitFor();
      expect(await p.locator("[data-screen]").count()).toBe(1);
      expect(await p.getAttribute('[data-nav="worlds"]', "aria-current")).toBe("page");
      expect(await p.getAttribute('[data-nav="library"]', "aria-current")).toBeNull();
    });
  });

  it.each([
    { width: 1180, height: 740 },
    { width: 900, height: 560 },
  ])("lays out the grid at $width × $height with only the content scrolling", async (viewport) => {
    await withPage({}, { viewport }, async (s) => {
      const p = s.page;
      await frameShown(s);
      const box = async (sel: string) => (await p.locator(sel).boundingBox())!;
      const [title, rail, bar, main] = await Promise.all(["header.title", "nav.rail", "footer.bar", "main"].map(box));
      expect([title.height, title.width, rail.width, bar.height, bar.width]).toEqual([36, viewport.width, 64, 72, viewport.width]);
      expect(main.height).toBe(viewport.height - 36 - 72);
      expect(await p.locator("main").evaluate((el) => getComputedStyle(el).overflowY)).toBe("auto");
      expect(await p.evaluate(() => getComputedStyle(document.body).overflow)).toBe("hidden");
      // The window buttons stay inside the bar however narrow the window.
      expect((await box("[data-win-close]")).x + 28).toBeLessThanOrEqual(viewport.width);
    });
  });

  it("every button has an accessible name", async () => {
    await withPage({}, {}, async (s) => {
      await frameShown(s);
      await s.page.click("[data-report-open]");
      const unnamed = await s.page.locator("button").evaluateAll((els) =>
        els.filter((b) => !(b.getAttribute("aria-label") ?? b.textContent ?? "").trim()).map((b) => b.outerHTML),
      );
      expect(unnamed).toEqual([]);
    });
  });

  it("shows only the title bar and the first-run screen until the first run is done", async () => {
    await withPage({ settings: { firstRunDone: false } }, { query: "?s=servers" }, async (s) => {
      const p = s.page;
      await p.locator('[data-screen="first"]').waitFor();
      expect(await p.locator("nav.rail").count()).toBe(0);
      expect(await p.locator("footer.bar").count()).toBe(0);
      expect(await p.locator("header.title").count()).toBe(1);
      await p.click("[data-first-start]");
      await p.locator('[data-screen="servers"]').waitFor();
      expect((await s.callsOf("set_settings")).map((c) => c.args)).toEqual([{ patch: { firstRunDone: true } }]);
    });
  });

  it("stays on the empty frame while the settings keep failing", async () => {
    await withPage({ failures: { get_settings: { code: "other", message: "state lock", context: {} } } }, {}, async (s) => {
      await s.page.waitForFunction(() => (window.__ORVB_STUB_BRIDGE__?.calls.filter((c) => c.cmd === "get_settings").length ?? 0) >= 2);
      expect(await s.page.locator(".win.solo").count()).toBe(1);
      expect(await s.page.locator("header.title").count()).toBe(0);
    });
  });

  it("fits a long rail label down to 8 px and then wraps it, starting afresh on the next render", async () => {
    await withPage({}, {}, async (s) => {
      const p = s.page;
      await frameShown(s);
      const label = p.locator('[data-nav="servers"] .rl');
      expect(await label.evaluate((el) => getComputedStyle(el).fontSize)).toBe("9.5px");
      await label.evaluate((el) => (el.textContent = "Serverübersichtsliste"));
      await p.click('[data-nav="worlds"]');
      expect(await label.evaluate((el) => [el.style.fontSize, el.classList.contains("br")])).toEqual(["8px", true]);
      await label.evaluate((el) => (el.textContent = "Servers"));
      await p.click('[data-nav="library"]');
      expect(await label.evaluate((el) => [el.style.fontSize, el.classList.contains("br")])).toEqual(["", false]);
    });
  });
});

describe("start", () => {
  const screenScripts = (names: string[]) => names.filter((n) => /Screen-[^/]*\.js$/.test(n)).map((n) => n.split("-")[0]).sort();

  it("draws the real frame first when the settings come with the page, and never asks for them", async () => {
    await withPage({ handOver: true, settings: { theme: "light" } }, {}, async (s) => {
      const first = await s.firstFrame();
      expect([first.className, first.children > 0, first.theme, first.title]).toEqual(["win", true, "light", "orvanta Bedrock"]);
      await frameShown(s);
      expect(await s.callsOf("get_settings")).toEqual([]);
      // Later changes still go through set_settings and its reply becomes the cached settings.
      await s.page.click("[data-theme-btn]");
      await s.page.click("[data-theme-btn]");
      expect((await s.callsOf("set_settings")).map((c) => c.args)).toEqual([{ patch: { theme: "dark" } }, { patch: { theme: "light" } }]);
      expect(await s.page.getAttribute("html", "data-theme")).toBe("light");
    });
  });

  it("draws the empty frame first and asks for the settings where none come with the page", async () => {
    await withPage({}, {}, async (s) => {
      const first = await s.firstFrame();
      expect([first.className, first.children]).toEqual(["win solo", 0]);
      await frameShown(s);
      expect(await s.callsOf("get_settings")).toHaveLength(1);
    });
  });

  it.each([
    { query: "", screens: ["LibraryScreen"] },
    { query: "?s=doctor", screens: ["DoctorScreen", "LibraryScreen"] },
  ])("fetches the start screen's script and the library's, which comes with the entry, before the first frame ('$query'), the others after it", async ({ query, screens }) => {
    await withPage({ handOver: true }, { query }, async (s) => {
      expect(screenScripts((await s.firstFrame()).scripts)).toEqual(screens);
      const all = ["AboutScreen", "DiscoverScreen", "DoctorScreen", "FirstRunScreen", "GameScreen", "LibraryScreen", "ServersScreen", "SettingsScreen", "WorldsScreen"];
      await s.page.waitForFunction((n) => performance.getEntriesByType("resource").filter((e) => /Screen-[^/]*\.js$/.test(e.name)).length === n, all.length);
      const loaded = await s.page.evaluate(() => performance.getEntriesByType("resource").map((e) => e.name.split("/").pop()!));
      expect(screenScripts(loaded)).toEqual(all);
    });
  });

  it("opens on the first-run screen's script when the first run is not done", async () => {
    await withPage({ handOver: true, settings: { firstRunDone: false } }, {}, async (s) => {
      const first = await s.firstFrame();
      expect([first.className, first.children > 0, screenScripts(first.scripts)]).toEqual(["win solo", true, ["FirstRunScreen", "LibraryScreen"]]);
      await s.page.locator('[data-screen="first"]').waitFor();
    });
  });

  it("shows a screen whose script cannot be loaded as a failure with a retry, and the rest of the page keeps working", async () => {
    const s = await h.open({ handOver: true }, { blockChunks: /\/assets\/DoctorScreen-[^/]*\.js$/ });
    try {
      const p = s.page;
      await frameShown(s);
      await p.click('[data-nav="doctor"]');
      await p.locator("main .err[role=alert]").waitFor();
      expect(await p.locator("main .err button").innerText()).toBe("Try again");
      // Retrying tries again and shows the failure again, never an endless wait.
      await p.click("main .err button");
      await p.locator("main .err[role=alert]").waitFor();
      await p.click('[data-nav="worlds"]');
      await p.locator('[data-screen="worlds"]').waitFor();
      expectClean(s, [/Failed to load resource/, /Failed to fetch dynamically imported module/]);
    } finally {
      await s.close();
    }
  });
});

describe("title bar", () => {
  const windowOps = async (s: Session) => (await s.calls()).filter((c) => c.cmd.startsWith("plugin:window|"));

  it.each([
    { button: "[data-win-min]", op: "plugin:window|minimize" },
    { button: "[data-win-max]", op: "plugin:window|toggle_maximize" },
    { button: "[data-win-close]", op: "plugin:window|close" },
  ])("$button asks the shell for $op on the main window", async ({ button, op }) => {
    await withPage({}, {}, async (s) => {
      await frameShown(s);
      await s.page.click(button);
      expect(await windowOps(s)).toEqual([{ cmd: op, args: { label: "main" } }]);
    });
  });

  it("drags from its empty space, name, version and disclaimer, never from a button", async () => {
    await withPage({}, {}, async (s) => {
      const p = s.page;
      await frameShown(s);
      for (const sel of ["header.title .sp", "header.title > b", "header.title .ver", "header.title .disc", "header.title .brand-ic"]) {
        await p.locator(sel).dispatchEvent("mousedown", { button: 0, detail: 1 });
      }
      await p.locator("[data-win-max]").dispatchEvent("mousedown", { button: 0, detail: 1 });
      await p.locator("header.title .sp").dispatchEvent("mousedown", { button: 2, detail: 1 });
      const ops = await windowOps(s);
      expect(ops).toHaveLength(5);
      expect(new Set(ops.map((o) => o.cmd))).toEqual(new Set(["plugin:window|start_dragging"]));
    });
  });

  it("a double-click on the bar sends nothing beyond the first press's drag", async () => {
    await withPage({}, {}, async (s) => {
      const p = s.page;
      await frameShown(s);
      await p.locator("header.title .sp").dispatchEvent("dblclick");
      expect(await windowOps(s)).toEqual([]);
      await p.locator("header.title .sp").dblclick();
      expect((await windowOps(s)).map((o) => o.cmd)).toEqual(["plugin:window|start_dragging"]);
    });
  });

  it("switches the theme at once and stores it", async () => {
    await withPage({}, {}, async (s) => {
      const p = s.page;
      await frameShown(s);
      await p.click("[data-theme-btn]");
      expect(await p.getAttribute("html", "data-theme")).toBe("light");
      await p.click("[data-theme-btn]");
      expect(await p.getAttribute("html", "data-theme")).toBe("dark");
      expect((await s.callsOf("set_settings")).map((c) => c.args)).toEqual([{ patch: { theme: "light" } }, { patch: { theme: "dark" } }]);
    });
  });

  it("keeps the theme set on the page when storing it fails", async () => {
    const failures = { set_settings: { code: "io", message: "disk full", context: {} } };
    await withPage({ failures }, {}, async (s) => {
      await frameShown(s);
      await s.page.click("[data-theme-btn]");
      await s.page.waitForFunction(() => window.__ORVB_STUB_BRIDGE__!.calls.some((c) => c.cmd === "set_settings"));
      expect(await s.page.getAttribute("html", "data-theme")).toBe("light");
    });
  });
});

describe("bottom bar", () => {
  const unofficial = structuredClone(officialDetect);
  unofficial.detection.installs[0].official = false;

  it.each([
    { name: "official install", detect: officialDetect, label: "PlayExperimental", cmd: "open_game" },
    { name: "unofficial install", detect: unofficial, label: "Get Minecraft", cmd: "open_store" },
  ])("Play for an $name", async ({ detect, label, cmd }) => {
    await withPage({ detect }, {}, async (s) => {
      const play = s.page.locator("[data-play]:enabled");
      await play.waitFor();
      expect((await play.innerText()).toLowerCase().replace(/\s+/g, "")).toBe(label.toLowerCase().replace(/\s+/g, ""));
      await play.click();
      expect((await s.callsOf(cmd)).map((c) => c.args)).toEqual([{ channel: "release" }]);
    });
  });

  it("Play waits for the detection and the status line follows busy and running states", async () => {
    await withPage({ hold: ["detect"] }, {}, async (s) => {
      const p = s.page;
      await frameShown(s);
      expect(await p.locator("[data-play]").isDisabled()).toBe(true);
      expect(await p.locator("[data-gamebox]").innerText()).toContain("Looking for Minecraft…");
      await p.evaluate((d) => {
        const b = window.__ORVB_STUB_BRIDGE__!;
        b.setReply("detect", { ...d, gameRunning: true });
        b.release("detect");
      }, officialDetect);
      await p.locator(".prog", { hasText: "Minecraft is running" }).waitFor();
      expect(await p.locator("[data-play]").isEnabled()).toBe(true);
    });
  });

  it("a failed Play is a bad toast worded from the reason", async () => {
    const failures = { open_game: { code: "notFound", message: "Minecraft: Bedrock Edition is not installed", context: { reason: "noBedrock" } } };
    await withPage({ failures }, {}, async (s) => {
      await s.page.click("[data-play]");
      const toast = s.page.locator('.toast[role="alert"]');
      await toast.waitFor();
      expect(await toast.innerText()).toContain("Something went wrong");
      expect(await toast.innerText()).toContain("Minecraft isn't installed. Get it from the official Microsoft Store.");
    });
  });
});

describe("content-security policy", () => {
  it("is sent with the entry document and reported when broken", async () => {
    expect(h.csp).toMatch(/^default-src 'self'; script-src 'self' 'sha256-[^']+'/);
    const s = await h.open();
    try {
      await frameShown(s);
      await s.page.evaluate(() => {
        const st = document.createElement("style");
        st.textContent = "body{color:red}";
        document.head.append(st);
      });
      await s.page.waitForFunction(() => true);
      await expect.poll(() => s.problems.some((p) => p.startsWith("CSP: style-src"))).toBe(true);
    } finally {
      await s.close();
    }
  });
});

describe("styles", () => {
  const tokens: Array<[string, string, string]> = [
    ["--bg", "#0f1216", "#f6f8fb"],
    ["--bg-2", "#161a20", "#fff"],
    ["--bg-3", "#1d232b", "#eef2f7"],
    ["--line", "#2a323c", "#d9e0e8"],
    ["--fg", "#e8ecf1", "#15191f"],
    ["--fg-2", "#a7b0bc", "#4d5866"],
    ["--fg-3", "#6f7a88", "#7b8694"],
    ["--acc", "#8ab4f8", "#1a73e8"],
    ["--acc-ink", "#0f1115", "#fff"],
    ["--acc-soft", "#8ab4f824", "#1a73e81a"],
    ["--play", "#3fb950", "#1f8f3a"],
    ["--play-ink", "#06210d", "#fff"],
    ["--warn", "#e3b341", "#9a6700"],
    ["--bad", "#f85149", "#cf222e"],
    ["--warn-soft", "#e3b3411f", "#fdf6e3"],
    ["--bad-soft", "#f851491f", "#fdf0f0"],
    ["--ok-soft", "#3fb95021", "#eef8f0"],
  ];

  it("takes the light tokens only for data-theme light", async () => {
    await withPage({}, {}, async (s) => {
      await frameShown(s);
      const read = (theme: string | null) =>
        s.page.evaluate(
          ({ theme, names }) => {
            const root = document.documentElement;
            if (theme === null) root.removeAttribute("data-theme");
            else root.setAttribute("data-theme", theme);
            const cs = getComputedStyle(root);
            return [names.map((n) => cs.getPropertyValue(n).trim()), cs.colorScheme];
          },
          { theme, names: tokens.map((t) => t[0]) },
        );
      const dark = [tokens.map((t) => t[1]), "dark"];
      const light = [tokens.map((t) => t[2]), "light"];
      expect(await read("light")).toEqual(light);
      for (const other of ["dark", null, "LIGHT", "blue"]) expect(await read(other)).toEqual(dark);
    });
  });

  it.each([
    { name: "normal", settings: {}, reducedMotion: "no-preference" as const, want: ["spin", "0.8s"] },
    { name: "low-end", settings: { lowSpec: true }, reducedMotion: "no-preference" as const, want: ["spin", "0s"] },
    { name: "reduced motion", settings: {}, reducedMotion: "reduce" as const, want: ["none", "0s"] },
  ])("the spinner turns only when motion is allowed ($name)", async ({ settings, reducedMotion, want }) => {
    await withPage({ settings }, { reducedMotion }, async (s) => {
      await frameShown(s);
      const got = await s.page.evaluate(() => {
        const el = document.createElement("span");
        el.className = "spin";
        document.querySelector("main")!.append(el);
        const cs = getComputedStyle(el);
        return [cs.animationName, cs.animationDuration];
      });
      expect(got).toEqual(want);
    });
  });
});
