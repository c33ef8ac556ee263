// Every entry of the command table against the recording bridge: the command's
// exact name, exactly its keys, and the defaults; then what it sends against
// the dispatcher's own table, which the C++ build writes into its folder.
import { readFileSync } from "node:fs";
import { beforeAll, beforeEach, describe, expect, it } from "vitest";
import { api } from "../src/api/api";
import { createStubBridge, setBridge, type StubBridge } from "../src/shell";
import { uiTestsPath } from "./build-dir";

let stub: StubBridge;
beforeEach(() => {
  stub = createStubBridge();
  setBridge(stub);
});

type Row = [entry: keyof typeof api, call: () => Promise<unknown>, cmd: string, args: Record<string, unknown>];

const rows: Row[] = [
  ["appInfo", () => api.appInfo(), "app_info", {}],
  ["getSettings", () => api.getSettings(), "get_settings", {}],
  ["setSettings", () => api.setSettings({ theme: "light" }), "set_settings", { patch: { theme: "light" } }],
  ["detect", () => api.detect(), "detect", { force: false }],
  ["listPacks", () => api.listPacks(), "list_packs", {}],
  ["uninstallPack", () => api.uninstallPack("resource_packs", "stone"), "uninstall_pack", { location: "resource_packs", folder: "stone" }],
  ["pickPackage", () => api.pickPackage(), "pick_package", {}],
  ["checkPackage", () => api.checkPackage("/p/a.mcpack"), "check_package", { path: "/p/a.mcpack" }],
  ["installPackage", () => api.installPackage("/p/a.mcpack", "file:a.mcpack"), "install_package", { path: "/p/a.mcpack", source: "file:a.mcpack" }],
  ["hubSearch", () => api.hubSearch("creeper", "marketplace", "popular", 2), "hub_search", { q: "creeper", sub: "marketplace", sort: "popular", page: 2 }],
  ["hubPrepare", () => api.hubPrepare("orv:123"), "hub_prepare", { id: "orv:123" }],
  ["worldsList", () => api.worldsList(), "worlds_list", {}],
  ["worldBackup", () => api.worldBackup("w1"), "world_backup", { id: "w1" }],
  ["worldDelete", () => api.worldDelete("w1"), "world_delete", { id: "w1" }],
  ["worldRestore", () => api.worldRestore("/b/w.mcworld"), "world_restore", { path: "/b/w.mcworld" }],
  ["pickWorldFile", () => api.pickWorldFile(), "pick_world_file", {}],
  ["serversList", () => api.serversList(3), "servers_list", { page: 3 }],
  ["serverPing", () => api.serverPing("play.example", 19132), "server_ping", { host: "play.example", port: 19132 }],
  ["serverJoin", () => api.serverJoin("play.example", 19132), "server_join", { host: "play.example", port: 19132 }],
  ["serverAdd", () => api.serverAdd("Example", "play.example", 19132), "server_add", { name: "Example", host: "play.example", port: 19132 }],
  ["openGame", () => api.openGame(), "open_game", { channel: null }],
  ["openStore", () => api.openStore(), "open_store", { channel: null }],
  ["openUpdates", () => api.openUpdates(), "open_updates", {}],
  ["versionsCheck", () => api.versionsCheck(), "versions_check", { force: false }],
  ["profilesList", () => api.profilesList(), "profiles_list", {}],
  ["profileCreate", () => api.profileCreate("Builds", true), "profile_create", { name: "Builds", copyPacks: true }],
  ["profileRename", () => api.profileRename("p1", "Other"), "profile_rename", { id: "p1", name: "Other" }],
  ["profileDelete", () => api.profileDelete("p1"), "profile_delete", { id: "p1" }],
  ["profileSwitch", () => api.profileSwitch("p1"), "profile_switch", { id: "p1" }],
  ["doctorRun", () => api.doctorRun(), "doctor_run", {}],
  ["reportManual", () => api.reportManual("It broke"), "report_manual", { text: "It broke" }],
  ["reportsPending", () => api.reportsPending(), "reports_pending", {}],
  ["reportSend", () => api.reportSend("r1"), "report_send", { id: "r1" }],
  ["reportDiscard", () => api.reportDiscard("r1"), "report_discard", { id: "r1" }],
  ["hubBedrock", () => api.hubBedrock("", "addons", "popular", 1), "hub_bedrock", { q: "", kind: "addons", sort: "popular", page: 1 }],
  ["checkAppUpdate", () => api.checkAppUpdate(), "check_app_update", {}],
  ["installAppUpdate", () => api.installAppUpdate(), "install_app_update", {}],
  ["openorm", () => api.openorm("https://orvanta.net/"), "open_orm", { url: "https://orvanta.net/" }],
  ["openFolder", () => api.openFolder("packs"), "open_folder", { kind: "packs" }],
];

describe("command table", () => {
  it("has exactly the 39 entries", () => {
    expect(Object.keys(api).sort()).toEqual(rows.map((r) => r[0]).sort());
    expect(rows).toHaveLength(39);
  });

  it.each(rows)("%s sends %s with exactly its keys", async (_entry, call, cmd, args) => {
    await call();
    expect(stub.calls).toEqual([{ cmd, args }]);
  });

  it.each([
    ["detect(true)", () => api.detect(true), { force: true }],
    ["versionsCheck(true)", () => api.versionsCheck(true), { force: true }],
    ["openGame('preview')", () => api.openGame("preview"), { channel: "preview" }],
    ["openStore('release')", () => api.openStore("release"), { channel: "release" }],
  ] as const)("%s sends the given value", async (_name, call, args) => {
    await call();
    expect(stub.calls[0].args).toEqual(args);
  });

  it("never sends last_app_update", () => {
    expect(Object.keys(api)).not.toContain("lastAppUpdate");
  });
});

// The dispatcher's table as orvb-command-table-gen writes it.
interface BackEndArg {
  key: string;
  type: "text" | "flag" | "u32" | "u16" | "json";
  optional: boolean;
}
interface BackEndCommand {
  name: string;
  runs: "immediate" | "task";
  args: BackEndArg[];
}

function readBackEndTable(): Map<string, BackEndCommand> {
  const tableFile = uiTestsPath("command-table.json");
  let text: string;
  try {
    text = readFileSync(tableFile, "utf8");
  } catch {
    throw new Error(`${tableFile} is missing: build the C++ in that folder first (cmake --build <build folder>), it writes this file`);
  }
  const commands = (JSON.parse(text) as { commands: BackEndCommand[] }).commands;
  return new Map(commands.map((c) => [c.name, c]));
}

// Whether `value` passes the dispatcher's argument reader for `arg`.
function accepted(arg: BackEndArg, value: unknown): boolean {
  if (value === null && arg.optional) return true;
  switch (arg.type) {
    case "text":
      return typeof value === "string";
    case "flag":
      return typeof value === "boolean";
    case "u32":
      return Number.isInteger(value) && (value as number) >= 0 && (value as number) <= 0xffffffff;
    case "u16":
      return Number.isInteger(value) && (value as number) >= 0 && (value as number) <= 0xffff;
    case "json":
      return value !== undefined;
  }
}

describe("command table against the dispatcher's", () => {
  let table: Map<string, BackEndCommand>;
  beforeAll(() => {
    table = readBackEndTable();
  });

  it.each(rows)("%s sends a command of the dispatcher with its keys and types", async (_entry, call) => {
    await call();
    const [{ cmd, args }] = stub.calls;
    const spec = table.get(cmd);
    expect(spec, `${cmd} is not a command of the dispatcher`).toBeDefined();
    expect(Object.keys(args).sort(), cmd).toEqual(spec!.args.map((a) => a.key).sort());
    for (const arg of spec!.args) expect(accepted(arg, args[arg.key]), `${cmd} ${arg.key}: ${JSON.stringify(args[arg.key])}`).toBe(true);
  });

  it("covers every command of the dispatcher but last_app_update, which the page never sends", async () => {
    for (const [, call] of rows) await call();
    const sent = new Set(stub.calls.map((c) => c.cmd));
    const expected = [...table.keys()].filter((name) => name !== "last_app_update");
    expect([...sent].sort()).toEqual(expected.sort());
  });
});
