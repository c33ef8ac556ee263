// The servers screen in the real browser with the stand-in bridge: the ping
// pool, the rows, paging, join and add.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { Harness, type Session } from "./harness";
import { argsOf, lastToast, rejection, withScreen } from "./screens-support";

const h = new Harness();
beforeAll(() => h.start());
afterAll(() => h.stop());

const server = (n: number, over: Record<string, unknown> = {}) => ({
  id: `s${n}`,
  title: `Server ${n}`,
  host: `h${n}.example`,
  port: 19132,
  version: null,
  thumb: null,
  url: `https://orvanta.net/servers/s${n}`,
  ...over,
});
const serverPage = (rows: unknown[], total: number = rows.length) => ({ total, rows });
const pong = (over: Record<string, unknown> = {}) => ({ motd: "", latencyMs: 42, online: null, max: null, version: "", ...over });

const open = (s: Session) => s.page.locator('[data-screen="servers"]').waitFor();
const states = (s: Session) =>
  s.page.locator("[data-server]").evaluateAll((els) =>
    els.map((e) => `${e.getAttribute("data-server")}=${e.querySelector("[data-ping]")!.getAttribute("data-ping")}`),
  );
const pingedHosts = async (s: Session) => (await s.callsOf("server_ping")).map((c) => c.args.host);

/** Makes every ping wait in the page until `answer` settles it (oldest unsettled call of that host first). */
async function controlPings(s: Session): Promise<void> {
  await s.page.evaluate(() => {
    type Pending = { host: string; settle(ok: boolean, v: unknown): void; done: boolean };
    const w = window as unknown as { __pings: Pending[] };
    w.__pings = [];
    window.__ORVB_STUB_BRIDGE__!.setReply(
      "server_ping",
      (a: Record<string, unknown>) =>
        new Promise((resolve, reject) => {
          w.__pings.push({ host: String(a.host), done: false, settle: (ok, v) => (ok ? resolve(v) : reject(v)) });
        }),
    );
  });
}

async function answer(s: Session, host: string, ok: boolean, value: unknown): Promise<void> {
  await s.page.evaluate(
    ([host, ok, value]) => {
      type Pending = { host: string; settle(ok: boolean, v: unknown): void; done: boolean };
      const p = (window as unknown as { __pings: Pending[] }).__pings.find((x) => x.host === host && !x.done)!;
      p.done = true;
      p.settle(ok as boolean, value);
    },
    [host, ok, value] as const,
  );
}

/** Opens the screen with the list held, so the pings can be controlled before the first pass. */
async function openControlled(s: Session): Promise<void> {
  await open(s);
  await controlPings(s);
  await s.page.evaluate(() => window.__ORVB_STUB_BRIDGE__!.release("servers_list"));
  await s.page.locator("[data-server-list]").waitFor();
}

describe("server pings", () => {
  it("seven rows: six pings in flight, the seventh once the first answers", async () => {
    const rows = [1, 2, 3, 4, 5, 6, 7].map((n) => server(n));
    await withScreen(h, { replies: { servers_list: serverPage(rows) }, hold: ["servers_list"] }, { query: "?s=servers" }, async (s) => {
      await openControlled(s);
      await expect.poll(() => pingedHosts(s)).toEqual(["h1.example", "h2.example", "h3.example", "h4.example", "h5.example", "h6.example"]);
      await s.page.waitForTimeout(200);
      expect(await pingedHosts(s)).toHaveLength(6);
      expect(new Set((await states(s)).map((x) => x.split("=")[1]))).toEqual(new Set(["wait"]));
      expect(await s.page.locator('[data-server="h7.example"] .pill').innerText()).toBe("Pinging…");

      await answer(s, "h3.example", true, pong());
      await expect.poll(() => pingedHosts(s)).toHaveLength(7);
      expect((await pingedHosts(s))[6]).toBe("h7.example");
      expect(await argsOf(s, "server_ping")).toContainEqual({ host: "h7.example", port: 19132 });

      await answer(s, "h1.example", false, rejection("network", "h1.example:19132 did not answer", "noPong"));
      for (const n of [2, 4, 5, 6, 7]) await answer(s, `h${n}.example`, true, pong({ latencyMs: n }));
      await expect.poll(() => states(s)).toEqual([
        "h1.example=off", "h2.example=ok", "h3.example=ok", "h4.example=ok", "h5.example=ok", "h6.example=ok", "h7.example=ok",
      ]);
      expect(await s.page.locator('[data-server="h1.example"] .pill').innerText()).toBe("No answer");
      expect(await pingedHosts(s)).toHaveLength(7);
    });
  });

  it("Refresh pings the rows again and drops late answers of the earlier pass", async () => {
    const rows = [1, 2].map((n) => server(n));
    await withScreen(h, { replies: { servers_list: serverPage(rows) }, hold: ["servers_list"] }, { query: "?s=servers" }, async (s) => {
      const p = s.page;
      await openControlled(s);
      await expect.poll(() => pingedHosts(s)).toHaveLength(2);
      await answer(s, "h1.example", true, pong({ latencyMs: 11 }));
      await expect.poll(() => states(s)).toEqual(["h1.example=ok", "h2.example=wait"]);

      await p.click("[data-servers-refresh]");
      await expect.poll(() => states(s)).toEqual(["h1.example=wait", "h2.example=wait"]);
      await expect.poll(() => pingedHosts(s)).toEqual(["h1.example", "h2.example", "h1.example", "h2.example"]);
      // The earlier pass's ping of h2 answers late: dropped.
      await answer(s, "h2.example", true, pong({ latencyMs: 99 }));
      await p.waitForTimeout(200);
      expect(await states(s)).toEqual(["h1.example=wait", "h2.example=wait"]);

      await answer(s, "h2.example", true, pong({ latencyMs: 22 }));
      await answer(s, "h1.example", true, pong({ latencyMs: 12 }));
      await expect.poll(() => states(s)).toEqual(["h1.example=ok", "h2.example=ok"]);
      expect(await p.locator('[data-server="h2.example"] .pill.ok').innerText()).toBe("22 ms");
      expect(await argsOf(s, "servers_list")).toHaveLength(1);
    });
  });
});

describe("server rows", () => {
  it("shows each answer's pills and message of the day as text", async () => {
    const rows = [1, 2, 3].map((n) => server(n));
    await withScreen(h, { replies: { servers_list: serverPage(rows) }, hold: ["servers_list"] }, { query: "?s=servers" }, async (s) => {
      const p = s.page;
      await openControlled(s);
      await answer(s, "h1.example", true, pong({ motd: "<b>§aSky</b> &amp; more", latencyMs: 31, online: 1234, max: 5000, version: "1.21.50" }));
      await answer(s, "h2.example", true, pong({ motd: "", online: 3, max: null }));
      await answer(s, "h3.example", true, pong({ online: null, max: 10 }));
      await expect.poll(() => states(s)).toEqual(["h1.example=ok", "h2.example=ok", "h3.example=ok"]);
      const pills = (host: string) =>
        p.locator(`[data-server="${host}"] .pill`).evaluateAll((els) => els.map((e) => `${e.className}:${e.textContent}`));
      expect(await pills("h1.example")).toEqual(["pill ok:31 ms", "pill plain:1,234 / 5,000 players", "pill plain:1.21.50"]);
      expect(await pills("h2.example")).toEqual(["pill ok:42 ms"]);
      expect(await pills("h3.example")).toEqual(["pill ok:42 ms"]);
      expect(await p.locator('[data-server="h1.example"] [data-motd]').textContent()).toBe("<b>§aSky</b> &amp; more");
      expect(await p.locator("[data-server-list] b").count()).toBe(0);
      expect(await p.locator('[data-server="h2.example"] [data-motd]').count()).toBe(0);
      expect(await p.locator('[data-server="h1.example"] .mono').innerText()).toBe("h1.example:19132");
    });
  });

  it("join and add hand the server to the game; a refused address is a bad toast", async () => {
    const rows = [server(1, { title: "Sky <Wars>" })];
    await withScreen(
      h,
      { replies: { servers_list: serverPage(rows) }, failures: { server_add: rejection("other", "bad server address", "badHost") } },
      { query: "?s=servers" },
      async (s) => {
        const p = s.page;
        await open(s);
        await p.click("[data-join]");
        expect(await argsOf(s, "server_join", 1)).toEqual([{ host: "h1.example", port: 19132 }]);
        expect(await lastToast(s, "ok")).toContain("Opening Minecraft…");
        await p.click("[data-add]");
        expect(await argsOf(s, "server_add", 1)).toEqual([{ name: "Sky <Wars>", host: "h1.example", port: 19132 }]);
        expect(await lastToast(s, "bad")).toContain("bad server address");
      },
    );
  });

  it("loads the https pictures lazily without a referrer, also in low-end mode", async () => {
    const rows = [server(1, { thumb: "https://img.orvanta.net/s1.png" }), server(2, { thumb: "http://img.orvanta.net/s2.png" })];
    await withScreen(
      h,
      { settings: { lowSpec: true }, replies: { servers_list: serverPage(rows) }, hold: ["servers_list"] },
      { query: "?s=servers" },
      async (s) => {
        const p = s.page;
        const fetched: string[] = [];
        // Pictures are answered here, never from the network.
        await p.route("https://img.orvanta.net/**", (route) => {
          fetched.push(route.request().url());
          return route.fulfill({ status: 204, body: "" });
        });
        await open(s);
        await p.evaluate(() => window.__ORVB_STUB_BRIDGE__!.release("servers_list"));
        const img = p.locator('[data-server="h1.example"] img');
        await img.waitFor();
        expect([await img.getAttribute("loading"), await img.getAttribute("referrerpolicy")]).toEqual(["lazy", "no-referrer"]);
        await expect.poll(() => fetched).toEqual(["https://img.orvanta.net/s1.png"]);
        expect(await p.locator('[data-server="h2.example"] img').count()).toBe(0);
      },
    );
  });
});

describe("server pages", () => {
  it.each([
    { total: 30, paging: null },
    { total: 31, paging: "1 / 2" },
    { total: 61, paging: "1 / 3" },
  ])("total $total shows paging $paging", async ({ total, paging }) => {
    await withScreen(h, { replies: { servers_list: serverPage([server(1)], total) } }, { query: "?s=servers" }, async (s) => {
      const p = s.page;
      await open(s);
      await p.locator("[data-server-list]").waitFor();
      if (paging === null) {
        expect(await p.locator("[data-servers-paging]").count()).toBe(0);
        return;
      }
      expect(await p.locator("[data-page-of]").innerText()).toBe(paging);
      expect(await p.locator("[data-page-prev]").isDisabled()).toBe(true);
      expect(await p.locator("[data-page-next]").isDisabled()).toBe(false);
    });
  });

  it("goes one page on and back; the last page disables ›; each page is pinged afresh", async () => {
    await withScreen(h, { replies: { servers_list: serverPage([server(1)], 31), server_ping: pong() } }, { query: "?s=servers" }, async (s) => {
      const p = s.page;
      await open(s);
      await p.locator("[data-server-list]").waitFor();
      await p.click("[data-page-next]");
      await expect.poll(() => p.locator("[data-page-of]").innerText()).toBe("2 / 2");
      expect(await p.locator("[data-page-next]").isDisabled()).toBe(true);
      expect(await p.locator("[data-page-prev]").isDisabled()).toBe(false);
      await p.click("[data-page-prev]");
      await expect.poll(() => p.locator("[data-page-of]").innerText()).toBe("1 / 2");
      // Page 1 is still fresh: not fetched again, but pinged again.
      expect(await argsOf(s, "servers_list")).toEqual([{ page: 1 }, { page: 2 }]);
      await argsOf(s, "server_ping", 3);
    });
  });

  it("shows the empty state, and the error panel with retry", async () => {
    await withScreen(h, { failures: { servers_list: rejection("network", "reset") } }, { query: "?s=servers" }, async (s) => {
      const p = s.page;
      await open(s);
      await p.locator(".err").waitFor({ timeout: 10_000 });
      await p.evaluate(() => {
        window.__ORVB_STUB_BRIDGE__!.setFailure("servers_list", undefined);
        window.__ORVB_STUB_BRIDGE__!.setReply("servers_list", { total: 0, rows: [] });
      });
      await p.click(".err button");
      await p.getByText("No servers to show").waitFor();
      expect(await p.locator(".empty p").count()).toBe(0);
    });
  });
});
