// The query cache with fake timers: stale times, retries, every invalidation
// row, the shared writers, and cancel-and-refetch.
import { InfiniteQueryObserver, QueryObserver, type QueryClient } from "@tanstack/react-query";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  afterDoctorUninstall,
  afterInstall,
  afterLibraryUninstall,
  afterProfileChange,
  afterReportAction,
  afterWorldAction,
  chooseChannel,
  createQueryClient,
  lookForGameAgain,
  queries,
  queryKeys,
  redetect,
  rerunDoctor,
  saveSettings,
  seedHandedSettings,
} from "../src/api/cache";
import { createStubBridge, setBridge, type StubBridge } from "../src/shell";

const MIN = 60_000;
let stub: StubBridge;
let qc: QueryClient;
const unsubs: Array<() => void> = [];

beforeEach(() => {
  vi.useFakeTimers();
  let n = 0;
  stub = createStubBridge({
    replies: {
      detect: ({ force }: Record<string, unknown>) => ({ channel: "release", forced: force, n: ++n }),
      get_settings: { theme: "dark" },
      set_settings: ({ patch }: Record<string, unknown>) => ({ theme: "dark", ...(patch as object) }),
    },
  });
  setBridge(stub);
  qc = createQueryClient();
});

afterEach(() => {
  unsubs.splice(0).forEach((u) => u());
  qc.clear();
  vi.useRealTimers();
});

const count = (cmd: string) => stub.calls.filter((c) => c.cmd === cmd).length;

/** Shows a query as a screen would: an observer that stays subscribed. */
function show(options: object) {
  const obs = new QueryObserver(qc, options as never);
  unsubs.push(obs.subscribe(() => undefined));
  return obs;
}

async function settle(ms = 0) {
  await vi.advanceTimersByTimeAsync(ms);
}

describe("settings handed over with the page", () => {
  it("start the cache without a fetch; a later set_settings still replaces them", async () => {
    const handed = { theme: "light", language: "en", firstRunDone: true };
    stub = createStubBridge({
      settings: handed,
      replies: { set_settings: ({ patch }: Record<string, unknown>) => ({ ...handed, ...(patch as object) }) },
    });
    setBridge(stub);
    expect(seedHandedSettings(qc)).toEqual(handed);
    const settings = show(queries.settings);
    await settle(60 * MIN);
    expect(settings.getCurrentResult().data).toEqual(handed);
    expect(count("get_settings")).toBe(0);
    await saveSettings(qc, { theme: "dark" });
    expect(settings.getCurrentResult().data).toEqual({ ...handed, theme: "dark" });
    expect(count("get_settings")).toBe(0);
  });

  it("leave the cache to the settings query where the shell handed none", async () => {
    expect(seedHandedSettings(qc)).toBeUndefined();
    const settings = show(queries.settings);
    await settle();
    expect(count("get_settings")).toBe(1);
    expect(settings.getCurrentResult().data).toEqual({ theme: "dark" });
  });
});

describe("stale times", () => {
  it.each([
    { key: "appInfo", options: queries.appInfo, cmd: "app_info", fresh: Infinity },
    { key: "settings", options: queries.settings, cmd: "get_settings", fresh: Infinity },
    { key: "detect", options: queries.detect, cmd: "detect", fresh: Infinity },
    { key: "packs", options: queries.packs, cmd: "list_packs", fresh: 0 },
    { key: "worlds", options: queries.worlds, cmd: "worlds_list", fresh: 0 },
    { key: "servers", options: queries.servers(2), cmd: "servers_list", fresh: 10 * MIN },
    { key: "versions", options: queries.versions, cmd: "versions_check", fresh: 30 * MIN },
    { key: "profiles", options: queries.profiles, cmd: "profiles_list", fresh: 0 },
    { key: "doctor", options: queries.doctor, cmd: "doctor_run", fresh: 0 },
    { key: "reportsPending", options: queries.reportsPending, cmd: "reports_pending", fresh: 0 },
  ])("$key: opening a screen again fetches only once the data are stale", async ({ options, cmd, fresh }) => {
    const first = show(options);
    await settle();
    expect(count(cmd)).toBe(1);
    expect(first.getCurrentResult().status).toBe("success");
    // Within the fresh time another screen that shows it fetches nothing.
    if (fresh > 0) {
      await settle(Math.min(fresh, 24 * 60 * MIN) - 1000);
      show(options);
      await settle();
      expect(count(cmd)).toBe(1);
    }
    if (fresh !== Infinity) {
      await settle(fresh + 1000);
      show(options);
      await settle();
      expect(count(cmd)).toBe(2);
    }
  });

  it("hub results page on demand and stay fresh for five minutes with the pages already loaded", async () => {
    stub.setReply("hub_search", ({ page }: Record<string, unknown>) => ({ total: 65, page, limit: 30, hits: [{ id: `h${page}` }] }));
    const options = queries.hub("creeper", "marketplace", "popular");
    const obs = new InfiniteQueryObserver(qc, options as never);
    unsubs.push(obs.subscribe(() => undefined));
    await settle();
    expect(obs.getCurrentResult().hasNextPage).toBe(true);
    await obs.fetchNextPage();
    await obs.fetchNextPage();
    expect(obs.getCurrentResult().hasNextPage).toBe(false);
    expect(stub.calls.map((c) => c.args.page)).toEqual([1, 2, 3]);
    await settle(4 * MIN);
    const again = new InfiniteQueryObserver(qc, options as never);
    unsubs.push(again.subscribe(() => undefined));
    await settle();
    expect(count("hub_search")).toBe(3);
    expect((again.getCurrentResult().data as { pages: unknown[] }).pages).toHaveLength(3);
    await settle(2 * MIN);
    unsubs.push(new InfiniteQueryObserver(qc, options as never).subscribe(() => undefined));
    await settle();
    expect(count("hub_search")).toBeGreaterThan(3);
  });

  it("Bedrock sections search through hub_bedrock, thirty to a page", async () => {
    stub.setReply("hub_bedrock", { total: 30, hits: [] });
    const obs = new InfiniteQueryObserver(qc, queries.hub("", "addons", "popular") as never);
    unsubs.push(obs.subscribe(() => undefined));
    await settle();
    expect(stub.calls).toEqual([{ cmd: "hub_bedrock", args: { q: "", kind: "addons", sort: "popular", page: 1 } }]);
    expect(obs.getCurrentResult().hasNextPage).toBe(false);
  });

  it("drops an entry five minutes after its last user left", async () => {
    const obs = new QueryObserver(qc, queries.packs);
    const stop = obs.subscribe(() => undefined);
    await settle();
    stop();
    await settle(5 * MIN - 1000);
    expect(qc.getQueryData(queryKeys.packs)).not.toBeUndefined();
    await settle(2000);
    expect(qc.getQueryData(queryKeys.packs)).toBeUndefined();
  });
});

describe("retries", () => {
  const failure = { code: "io", message: "boom", context: {} };
  it.each([
    { key: "packs (default)", options: queries.packs, cmd: "list_packs", tries: 2 },
    { key: "versions", options: queries.versions, cmd: "versions_check", tries: 2 },
    { key: "profiles", options: queries.profiles, cmd: "profiles_list", tries: 1 },
  ])("$key is tried $tries time(s), one second apart", async ({ options, cmd, tries }) => {
    stub.setFailure(cmd, failure);
    const obs = show(options);
    await settle();
    expect(count(cmd)).toBe(1);
    await settle(999);
    expect(count(cmd)).toBe(1);
    await settle(1);
    expect(count(cmd)).toBe(tries);
    await settle(10_000);
    expect(count(cmd)).toBe(tries);
    expect(obs.getCurrentResult().status).toBe("error");
    expect(obs.getCurrentResult().error).toEqual(failure);
  });
});

describe("writers", () => {
  it("saveSettings puts the reply in the cache without fetching", async () => {
    show(queries.settings);
    await settle();
    const saved = await saveSettings(qc, { theme: "light" });
    expect(saved).toEqual({ theme: "light" });
    expect(qc.getQueryData(queryKeys.settings)).toEqual({ theme: "light" });
    await settle(MIN);
    expect(count("get_settings")).toBe(1);
    expect(stub.calls.find((c) => c.cmd === "set_settings")?.args).toEqual({ patch: { theme: "light" } });
  });

  it("saveSettings passes a failure on and leaves the cache", async () => {
    show(queries.settings);
    await settle();
    stub.setFailure("set_settings", "settings: bad value");
    await expect(saveSettings(qc, { theme: "light" })).rejects.toBe("settings: bad value");
    expect(qc.getQueryData(queryKeys.settings)).toEqual({ theme: "dark" });
  });

  it("redetect replaces the detection and refetches packs and worlds, not the versions", async () => {
    [queries.detect, queries.packs, queries.worlds, queries.versions].forEach(show);
    await settle();
    const reply = await redetect(qc);
    await settle();
    expect(reply).toMatchObject({ forced: true });
    expect(qc.getQueryData(queryKeys.detect)).toEqual(reply);
    expect(stub.calls.filter((c) => c.cmd === "detect").map((c) => c.args)).toEqual([{ force: false }, { force: true }]);
    expect([count("list_packs"), count("worlds_list"), count("versions_check")]).toEqual([2, 2, 1]);
  });
});

describe("invalidations", () => {
  // Every shown key and the command that fetches it.
  const shown = {
    detect: "detect",
    packs: "list_packs",
    worlds: "worlds_list",
    versions: "versions_check",
    profiles: "profiles_list",
    doctor: "doctor_run",
    reportsPending: "reports_pending",
    settings: "get_settings",
  } as const;

  it.each([
    { row: "install from the check dialog", run: afterInstall, refetched: ["packs", "worlds"] },
    { row: "uninstall from the library", run: afterLibraryUninstall, refetched: ["packs"] },
    { row: "uninstall from a doctor fix", run: afterDoctorUninstall, refetched: ["doctor", "packs"] },
    { row: "world backup, restore or delete", run: afterWorldAction, refetched: ["worlds"] },
    { row: "profile create, switch or delete", run: afterProfileChange, refetched: ["detect", "profiles", "packs", "worlds"] },
    { row: "choosing the managed channel", run: (q: QueryClient) => chooseChannel(q, "preview"), refetched: ["detect", "profiles", "packs", "worlds"] },
    { row: "looking for the game again", run: lookForGameAgain, refetched: ["detect", "versions", "packs", "worlds"] },
    { row: "report send or discard", run: afterReportAction, refetched: ["reportsPending"] },
    { row: "running the doctor again", run: rerunDoctor, refetched: ["doctor", "packs"] },
  ])("$row refetches $refetched", async ({ run, refetched }) => {
    for (const key of Object.keys(shown) as Array<keyof typeof shown>) show(queries[key]);
    await settle();
    const before = Object.fromEntries(Object.values(shown).map((cmd) => [cmd, count(cmd)]));
    await run(qc);
    await settle();
    const again = (Object.keys(shown) as Array<keyof typeof shown>).filter((k) => count(shown[k]) > before[shown[k]]);
    expect(again.sort()).toEqual([...refetched].sort());
  });

  it("a redetect that fails is ignored and the invalidations still happen", async () => {
    [queries.detect, queries.profiles, queries.packs, queries.worlds].forEach(show);
    await settle();
    stub.setFailure("detect", { code: "other", message: "no", context: {} });
    await expect(afterProfileChange(qc)).resolves.toBeUndefined();
    await settle();
    expect([count("profiles_list"), count("list_packs"), count("worlds_list")]).toEqual([2, 2, 2]);
  });

  it("choosing the channel stores it first and still refreshes when storing fails", async () => {
    show(queries.profiles);
    await settle();
    stub.setFailure("set_settings", "nope");
    await chooseChannel(qc, "preview");
    await settle();
    expect(stub.calls.map((c) => c.cmd)).toEqual(["profiles_list", "set_settings", "detect", "profiles_list"]);
  });

  it("an entry nobody shows is only marked stale and fetched when next shown", async () => {
    const obs = new QueryObserver(qc, queries.packs);
    const stop = obs.subscribe(() => undefined);
    await settle();
    stop();
    await afterLibraryUninstall(qc);
    await settle();
    expect(count("list_packs")).toBe(1);
    show(queries.packs);
    await settle();
    expect(count("list_packs")).toBe(2);
  });
});

describe("one fetch per key", () => {
  it("users of a key being fetched wait for that one fetch", async () => {
    stub = createStubBridge({ hold: ["list_packs"], replies: { list_packs: [] } });
    setBridge(stub);
    show(queries.packs);
    show(queries.packs);
    await settle();
    void qc.invalidateQueries({ queryKey: queryKeys.packs });
    await settle();
    expect(count("list_packs")).toBe(1);
    stub.release("list_packs");
    await settle();
    expect(qc.getQueryData(queryKeys.packs)).toEqual([]);
  });

  it("an invalidation while fetching with data drops the running answer and fetches anew", async () => {
    let n = 0;
    stub = createStubBridge({ replies: { list_packs: () => [{ n: ++n }] } });
    setBridge(stub);
    const seen: unknown[] = [];
    const obs = show(queries.packs);
    unsubs.push(obs.subscribe((r) => seen.push(r.data)));
    await settle();
    expect(qc.getQueryData(queryKeys.packs)).toEqual([{ n: 1 }]);

    // Hold the next answers: the first refetch is overtaken by the second.
    const release = (() => {
      const waiting: Array<() => void> = [];
      stub.setReply("list_packs", () => new Promise<void>((ok) => waiting.push(ok)).then(() => [{ n: ++n }]));
      return () => waiting.splice(0).forEach((ok) => ok());
    })();
    void qc.invalidateQueries({ queryKey: queryKeys.packs });
    await settle();
    void qc.invalidateQueries({ queryKey: queryKeys.packs });
    await settle();
    expect(count("list_packs")).toBe(3);
    release();
    await settle();
    expect(qc.getQueryData(queryKeys.packs)).toEqual([{ n: 3 }]);
    expect(seen.filter((d) => JSON.stringify(d) === '[{"n":2}]')).toEqual([]);
  });
});
