// Toasts, the modal dialog and the report dialog in the real browser.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { expectClean, freezeClock, Harness, screenshotPath, type Session } from "./harness";

const h = new Harness();
beforeAll(() => h.start());
afterAll(() => h.stop());

async function withPage(fixture: Parameters<Harness["open"]>[0], opts: Parameters<Harness["open"]>[1], run: (s: Session) => Promise<void>) {
  const s = await h.open(fixture, opts);
  try {
    await s.page.locator("header.title").waitFor();
    await run(s);
    expectClean(s);
  } finally {
    await s.close();
  }
}

const failure = { code: "notFound", message: "Minecraft: Bedrock Edition is not installed", context: { reason: "noBedrock" } };

describe("toasts", () => {
  it("keeps at most four, newest last; bad ones are alerts and stay", async () => {
    await withPage({ failures: { open_game: failure } }, { clock: true }, async (s) => {
      const p = s.page;
      await freezeClock(s);
      for (let i = 0; i < 5; i++) {
        await p.click("[data-play]");
        await expect.poll(() => p.locator(".toast").count()).toBe(Math.min(i + 1, 4));
      }
      expect(await p.locator('.toasts .toast[role="alert"]').count()).toBe(4);
      expect(await p.getAttribute(".toasts", "aria-live")).toBe("polite");
      await p.clock.runFor(60_000);
      expect(await p.locator(".toast").count()).toBe(4);
      await p.locator(".toast").first().getByRole("button", { name: "Dismiss" }).click();
      expect(await p.locator(".toast").count()).toBe(3);
    });
  });

  it("an ok toast is a status that goes after seven seconds", async () => {
    await withPage({ replies: { report_manual: { accepted: true } } }, { clock: true }, async (s) => {
      const p = s.page;
      await freezeClock(s);
      await p.click("[data-report-open]");
      await p.fill("[data-report-text]", "It crashed on start");
      await p.click("[data-report-send]");
      const toast = p.locator('.toast[role="status"]');
      await toast.waitFor();
      expect(await toast.innerText()).toContain("Thank you!");
      expect(await toast.innerText()).toContain("Your report was sent.");
      await p.clock.runFor(6_900);
      expect(await toast.count()).toBe(1);
      await p.clock.runFor(200);
      await expect.poll(() => toast.count()).toBe(0);
    });
  });

  it("stands at the reading end: bottom right, bottom left in Arabic", async () => {
    for (const [language, side] of [["en", "right"], ["ar", "left"]] as const) {
      await withPage({ settings: { language }, failures: { open_game: failure } }, {}, async (s) => {
        await s.page.click("[data-play]");
        const box = await s.page.locator(".toasts").boundingBox();
        const width = s.page.viewportSize()!.width;
        if (side === "right") expect(width - (box!.x + box!.width)).toBeCloseTo(16, 0);
        else expect(box!.x).toBeCloseTo(16, 0);
      });
    }
  });
});

describe("report dialog", () => {
  it("moves focus to Cancel, enables Send at five trimmed characters, and gives focus back on Escape", async () => {
    await withPage({}, {}, async (s) => {
      const p = s.page;
      await p.focus("[data-report-open]");
      await p.keyboard.press("Enter");
      const dlg = p.getByRole("dialog", { name: "Report a problem" });
      await dlg.waitFor();
      expect(await dlg.getAttribute("aria-modal")).toBe("true");
      expect(await p.evaluate(() => document.activeElement?.textContent)).toBe("Cancel");
      await p.click("[data-report-text]");
      await p.keyboard.type("  abcd  ");
      expect(await p.evaluate(() => document.activeElement?.hasAttribute("data-report-text"))).toBe(true);
      expect(await p.locator("[data-report-send]").isDisabled()).toBe(true);
      await p.keyboard.type("e");
      expect(await p.locator("[data-report-send]").isEnabled()).toBe(true);
      await p.keyboard.press("Escape");
      expect(await dlg.count()).toBe(0);
      expect(await p.evaluate(() => document.activeElement?.hasAttribute("data-report-open"))).toBe(true);
      // The typed text waits for the next opening of the same button.
      await p.click("[data-report-open]");
      expect(await p.inputValue("[data-report-text]")).toBe("  abcd  e");
    });
  });

  it("keeps the focus inside: Tab and Shift+Tab wrap, also a Shift+Tab that arrives as an unidentified key with the code Tab", async () => {
    await withPage({}, { viewport: { width: 900, height: 560 } }, async (s) => {
      const p = s.page;
      await p.click("[data-report-open]");
      await p.locator(".dlg").waitFor();
      await p.fill("[data-report-text]", "It crashed on start");
      const focused = () =>
        p.evaluate(() => {
          const el = document.activeElement as HTMLElement | null;
          return el?.closest(".dlg") ? (el.getAttribute("data-report-text") !== null ? "text" : el.textContent) : `outside: ${el?.outerHTML.slice(0, 60)}`;
        });
      // Text field, Cancel, Send, then round again; and back the other way.
      await p.focus("[data-report-text]");
      const forth: unknown[] = [];
      for (let i = 0; i < 6; i++) {
        await p.keyboard.press("Tab");
        forth.push(await focused());
      }
      expect(forth).toEqual(["Cancel", "Send", "text", "Cancel", "Send", "text"]);
      const back: unknown[] = [];
      for (let i = 0; i < 6; i++) {
        await p.keyboard.press("Shift+Tab");
        back.push(await focused());
      }
      expect(back).toEqual(["Send", "Cancel", "text", "Send", "Cancel", "text"]);
      // WebKitGTK's form of Shift+Tab on the first control.
      const prevented = await p.evaluate(() => {
        const e = new KeyboardEvent("keydown", { key: "Unidentified", code: "Tab", shiftKey: true, bubbles: true, cancelable: true });
        document.activeElement!.dispatchEvent(e);
        return e.defaultPrevented;
      });
      expect([prevented, await focused()]).toEqual([true, "Send"]);
    });
  });

  it("closes on a press on the backdrop but not inside the box", async () => {
    await withPage({}, {}, async (s) => {
      const p = s.page;
      await p.click("[data-report-open]");
      await p.click(".dlg h2");
      expect(await p.locator(".dlg").count()).toBe(1);
      await p.mouse.click(5, 5);
      expect(await p.locator(".dlg").count()).toBe(0);
    });
  });

  it("sends the trimmed text; success closes and clears, failure keeps the dialog and its text", async () => {
    // Refused, so not kept for later either: the text stays for another try.
    const reject = { code: "http", message: "report server answered HTTP 413", context: { reason: "reportRejected" } };
    await withPage({ failures: { report_manual: reject } }, {}, async (s) => {
      const p = s.page;
      await p.click("[data-report-open]");
      await p.fill("[data-report-text]", "  The pack list is empty  ");
      await p.click("[data-report-send]");
      const toast = p.locator('.toast[role="alert"]');
      await toast.waitFor();
      expect(await toast.innerText()).toContain("report server answered HTTP 413");
      expect(await p.inputValue("[data-report-text]")).toBe("  The pack list is empty  ");

      await p.evaluate(() => window.__ORVB_STUB_BRIDGE__!.setFailure("report_manual", undefined));
      await p.click("[data-report-send]");
      await p.locator('.toast[role="status"]').waitFor();
      expect(await p.locator(".dlg").count()).toBe(0);
      expect((await s.callsOf("report_manual")).map((c) => c.args)).toEqual([
        { text: "The pack list is empty" },
        { text: "The pack list is empty" },
      ]);
      await p.click("[data-report-open]");
      expect(await p.inputValue("[data-report-text]")).toBe("");
    });
  });

  it("keeps Send disabled while a send runs", async () => {
    await withPage({ hold: ["report_manual"] }, {}, async (s) => {
      const p = s.page;
      await p.click("[data-report-open]");
      await p.fill("[data-report-text]", "Something broke");
      await p.click("[data-report-send]");
      expect(await p.locator("[data-report-send]").isDisabled()).toBe(true);
      await p.evaluate(() => window.__ORVB_STUB_BRIDGE__!.release("report_manual"));
      await p.locator('.toast[role="status"]').waitFor();
    });
  });
});

describe("languages", () => {
  it("loads a language chunk on demand and applies its document language", async () => {
    await withPage({ settings: { language: "pt" } }, {}, async (s) => {
      expect(await s.page.getAttribute("html", "lang")).toBe("pt-BR");
      expect(await s.page.getAttribute("html", "dir")).toBe("ltr");
      const chunks = await s.page.evaluate(() =>
        performance.getEntriesByType("resource").map((e) => e.name.split("/").pop()!).filter((n) => /^[a-z]{2}-.*\.js$/.test(n)),
      );
      expect(chunks.map((c) => c.slice(0, 2))).toEqual(["pt"]);
    });
  });

  it("stays in English when a language chunk cannot be loaded", async () => {
    const s = await h.open({ settings: { language: "de" } }, { blockChunks: /\/assets\/de-[^/]*\.js$/ });
    try {
      await s.page.locator("header.title").waitFor();
      expect(await s.page.getAttribute("html", "lang")).toBe("en");
      expect(await s.page.getAttribute("html", "dir")).toBe("ltr");
      expect(await s.page.locator('[data-nav="library"] .rl').innerText()).toBe("Library");
      expectClean(s, [/Failed to load resource/, /Failed to fetch dynamically imported module/]);
    } finally {
      await s.close();
    }
  });

  it("mirrors the frame in Arabic and keeps the disclaimer left to right", async () => {
    await withPage({ settings: { language: "ar" } }, {}, async (s) => {
      const p = s.page;
      expect(await p.getAttribute("html", "dir")).toBe("rtl");
      const rail = (await p.locator("nav.rail").boundingBox())!;
      expect(rail.x + rail.width).toBeCloseTo(1180, 0);
      expect(await p.locator("nav.rail").evaluate((el) => getComputedStyle(el).borderLeftWidth)).toBe("1px");
      const close = (await p.locator("[data-win-close]").boundingBox())!;
      const brand = (await p.locator("header.title .brand-ic").boundingBox())!;
      expect(close.x).toBeLessThan(brand.x);
      expect(await p.locator(".disc").evaluate((el) => getComputedStyle(el).direction)).toBe("ltr");
      await p.screenshot({ path: screenshotPath("frame-ar.png") });
    });
  });
});
