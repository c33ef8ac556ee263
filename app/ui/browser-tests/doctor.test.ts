// The doctor screen in the real browser with the stand-in bridge.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { Harness, type Session } from "./harness";
import { argsOf, lastToast, rejection, withScreen } from "./screens-support";

const h = new Harness();
beforeAll(() => h.start());
afterAll(() => h.stop());

const finding = (id: string, severity: string, fix: string | null, params: Record<string, string> = {}) => ({ id, severity, params, fix });

const FINDINGS = [
  finding("noGame", "error", "openStore", { channel: "preview" }),
  finding("packBroken", "error", "uninstallPack", { name: "<b>Stone</b>", detail: "bad json", location: "resource_packs", folder: "stone" }),
  finding("packBroken", "error", "uninstallPack", { name: "Cobble", detail: "no header", location: "behavior_packs", folder: "cobble" }),
  finding("gameOutdated", "warn", "openUpdates", { latest: "1.21.60", installed: "1.21.50" }),
  finding("legacyUwpData", "info", "openFolder"),
  finding("contentLogErrors", "warn", "openFolder", { count: "2", sample: "[Texture] missing a.png\n[Json] bad b.json" }),
  finding("missingDependency", "warn", "searchHub", { name: "Addon", uuid: "0f0e" }),
  finding("mystery", "info", null),
];

const REPORTS = [
  { id: "r1", created: "2026-12-14T10:00:00Z", payload: { kind: "install_fail", signature: "archive:zip:bad central directory" } },
  { id: "r2", created: "2026-12-14T11:00:00Z", payload: { kind: "launcher_error" } },
];

const open = (s: Session) => s.page.locator('[data-screen="doctor"]').waitFor();
const rows = (s: Session) =>
  s.page.locator("[data-finding]").evaluateAll((els) =>
    els.map((e) => ({
      id: e.getAttribute("data-finding"),
      sev: e.querySelector(".sev")!.getAttribute("aria-label"),
      title: e.querySelector("b")!.textContent,
      body: (e.querySelector("[data-finding-body]") as HTMLElement).innerText,
      fix: e.querySelector("button")?.textContent ?? null,
    })),
  );

describe("doctor findings", () => {
  it("lists the findings in order with their texts as text, their marks and their fix buttons", async () => {
    await withScreen(h, { replies: { doctor_run: FINDINGS, reports_pending: [] } }, { query: "?s=doctor" }, async (s) => {
      await open(s);
      await s.page.locator("[data-findings]").waitFor();
      expect(await rows(s)).toEqual([
        { id: "noGame", sev: "Problem", title: "Minecraft isn't installed", body: expect.stringContaining("Microsoft Store"), fix: "Get it on Microsoft Store" },
        { id: "packBroken", sev: "Problem", title: "“<b>Stone</b>” is broken", body: expect.stringContaining("(bad json)"), fix: "Remove" },
        { id: "packBroken", sev: "Problem", title: "“Cobble” is broken", body: expect.stringContaining("(no header)"), fix: "Remove" },
        { id: "gameOutdated", sev: "Warning", title: "Minecraft 1.21.60 is out", body: expect.stringContaining("You have 1.21.50."), fix: "Update in Microsoft Store" },
        { id: "legacyUwpData", sev: "Tip", title: "Old Minecraft data found", body: expect.any(String), fix: "Open folder" },
        { id: "contentLogErrors", sev: "Warning", title: "Minecraft logged 2 content errors", body: "[Texture] missing a.png\n[Json] bad b.json", fix: "Open folder" },
        { id: "missingDependency", sev: "Warning", title: "“Addon” is missing a pack it needs", body: expect.stringContaining("ID 0f0e"), fix: null },
        { id: "mystery", sev: "Tip", title: "doc.f.mystery.t", body: "doc.f.mystery.b", fix: null },
      ]);
      expect(await s.page.locator("[data-findings] b b").count()).toBe(0);
      expect(await s.page.locator("[data-pending-list]").count()).toBe(0);
    });
  });

  it("each fix sends its command; only the remove fix says Fixed and runs the diagnosis again", async () => {
    await withScreen(h, { replies: { doctor_run: FINDINGS, reports_pending: [] } }, { query: "?s=doctor" }, async (s) => {
      const p = s.page;
      await open(s);
      await p.locator("[data-findings]").waitFor();
      const cases = [
        { row: 0, cmd: "open_store", args: { channel: "preview" } },
        { row: 3, cmd: "open_updates", args: {} },
        { row: 4, cmd: "open_folder", args: { kind: "legacy" } },
        { row: 5, cmd: "open_folder", args: { kind: "logs" } },
      ];
      for (const c of cases) {
        await p.locator("[data-finding]").nth(c.row).locator("button").click();
        expect((await argsOf(s, c.cmd)).at(-1), c.cmd).toEqual(c.args);
      }
      expect(await argsOf(s, "doctor_run")).toHaveLength(1);
      expect(await p.locator(".toast").count()).toBe(0);

      await p.locator("[data-fix-uninstall]").nth(1).click();
      expect(await argsOf(s, "uninstall_pack", 1)).toEqual([{ location: "behavior_packs", folder: "cobble" }]);
      expect(await lastToast(s, "ok")).toContain("Fixed");
      await argsOf(s, "doctor_run", 2);
    });
  });

  it("a failed fix is a bad toast, and a failed remove does not diagnose again", async () => {
    const failures = {
      uninstall_pack: rejection("gameRunning", "game running", "gameRunning"),
      open_store: rejection("process", "no store", "noStore"),
    };
    await withScreen(h, { replies: { doctor_run: FINDINGS, reports_pending: [] }, failures }, { query: "?s=doctor" }, async (s) => {
      const p = s.page;
      await open(s);
      await p.locator("[data-fix-uninstall]").first().click();
      expect(await lastToast(s, "bad")).toContain("Close Minecraft first, then try again.");
      await p.locator('[data-fix="openStore"]').click();
      await expect.poll(() => p.locator('.toast[data-toast="bad"]').last().innerText()).toContain("The Microsoft Store isn't available");
      await p.waitForTimeout(200);
      expect(await argsOf(s, "doctor_run")).toHaveLength(1);
    });
  });

  it("Check again runs the diagnosis again", async () => {
    await withScreen(h, { replies: { doctor_run: [], reports_pending: [] } }, { query: "?s=doctor" }, async (s) => {
      const p = s.page;
      await open(s);
      await p.getByText("Everything looks good").waitFor();
      await p.click("[data-doctor-run]");
      await argsOf(s, "doctor_run", 2);
    });
  });

  it("a failed diagnosis shows the error panel", async () => {
    await withScreen(h, { failures: { doctor_run: rejection("io", "cannot read"), reports_pending: rejection("io", "x") } }, { query: "?s=doctor" }, async (s) => {
      await open(s);
      await s.page.locator(".err").waitFor({ timeout: 10_000 });
      expect(await s.page.locator(".err").innerText()).toContain("cannot read");
      expect(await s.page.locator("[data-pending-list]").count()).toBe(0);
    });
  });
});

describe("queued reports", () => {
  it("shows each waiting report under an empty diagnosis; send and dismiss read the queue again", async () => {
    await withScreen(h, { replies: { doctor_run: [], reports_pending: REPORTS } }, { query: "?s=doctor" }, async (s) => {
      const p = s.page;
      await open(s);
      await p.getByText("Everything looks good").waitFor();
      await p.locator("[data-pending-list]").waitFor();
      expect(await p.locator("[data-pending-list] h2").innerText()).toBe("Error reports waiting");
      const r1 = p.locator('[data-pending="r1"]');
      expect(await r1.locator("b").innerText()).toBe("Install failed");
      expect(await r1.locator(".mt").getAttribute("title")).toBe("archive:zip:bad central directory");
      expect(await p.locator('[data-pending="r2"] b').innerText()).toBe("App error");

      await r1.locator("[data-report-send-queued]").click();
      expect(await argsOf(s, "report_send", 1)).toEqual([{ id: "r1" }]);
      expect(await lastToast(s, "ok")).toContain("Report sent");
      await argsOf(s, "reports_pending", 2);

      await p.evaluate(() => window.__ORVB_STUB_BRIDGE__!.setReply("reports_pending", []));
      await p.locator('[data-pending="r2"] [data-report-dismiss]').click();
      expect(await argsOf(s, "report_discard", 1)).toEqual([{ id: "r2" }]);
      await p.locator("[data-pending-list]").waitFor({ state: "detached" });
      expect(await p.locator('.toast[data-toast="ok"]').count()).toBe(1);
    });
  });

  it("a written report that could not be sent closes its dialog and waits in the list", async () => {
    const failures = { report_manual: rejection("http", "report server answered HTTP 503", "reportRetry") };
    const kept = { id: "20261214-120000-0badcafe", created: "20261214-120000", payload: { kind: "launcher_error", signature: "[user report] The pack list is empty" } };
    await withScreen(h, { replies: { doctor_run: [], reports_pending: [] }, failures }, { query: "?s=doctor" }, async (s) => {
      const p = s.page;
      await open(s);
      await p.getByText("Everything looks good").waitFor();
      await argsOf(s, "reports_pending", 1);
      await p.evaluate((r) => window.__ORVB_STUB_BRIDGE__!.setReply("reports_pending", [r]), kept);

      await p.locator('[data-screen="doctor"] [data-report-open]').click();
      await p.fill("[data-report-text]", "The pack list is empty");
      await p.click("[data-report-send]");
      expect(await lastToast(s, "bad")).toContain("Couldn't reach Orvanta. The report is saved and will be sent later.");
      await p.locator(".dlg").waitFor({ state: "detached" });
      const row = p.locator(`[data-pending="${kept.id}"]`);
      await row.waitFor();
      expect(await row.locator("b").innerText()).toBe("App error");
      expect(await argsOf(s, "report_manual")).toEqual([{ text: "The pack list is empty" }]);
      await p.locator('[data-screen="doctor"] [data-report-open]').click();
      expect(await p.inputValue("[data-report-text]")).toBe("");
    });
  });

  it("a report that cannot reach the service stays queued with a bad toast", async () => {
    const failures = { report_send: rejection("network", "offline", "reportRetry") };
    await withScreen(h, { replies: { doctor_run: [], reports_pending: REPORTS }, failures }, { query: "?s=doctor" }, async (s) => {
      const p = s.page;
      await open(s);
      await p.locator('[data-pending="r1"] [data-report-send-queued]').click();
      expect(await lastToast(s, "bad")).toContain("Can't reach Orvanta right now.");
      await argsOf(s, "reports_pending", 2);
      expect(await p.locator("[data-pending]").count()).toBe(2);
    });
  });
});
