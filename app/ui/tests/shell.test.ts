// The shell module over a recording bridge: commands, replies, events, local files, window operations and drags.
import { afterEach, describe, expect, it } from "vitest";
import { appWindow, bridge, createStubBridge, handedSettings, handleDragPress, iconUrl, invoke, listen, setBridge } from "../src/shell";

afterEach(() => {
  setBridge(undefined);
  delete window.__ORVB__;
  delete window.__ORVB_STUB_BRIDGE__;
});

describe("choosing the bridge", () => {
  it("uses the shell's bridge when it is there", () => {
    const shell = createStubBridge();
    window.__ORVB__ = shell;
    expect(bridge()).toBe(shell);
    expect(window.__ORVB_STUB_BRIDGE__).toBeUndefined();
  });

  it("falls back to a recording stand-in configured by the page's test data", async () => {
    window.__ORVB_STUB__ = { replies: { app_info: { version: "0.2.0" } } };
    await expect(invoke("app_info")).resolves.toEqual({ version: "0.2.0" });
    expect(window.__ORVB_STUB_BRIDGE__?.calls).toEqual([{ cmd: "app_info", args: {} }]);
    delete window.__ORVB_STUB__;
  });
});

describe("settings handed over with the page", () => {
  it.each([
    { name: "a settings object", text: '{"theme":"light","language":"de","firstRunDone":true}', want: { theme: "light", language: "de", firstRunDone: true } },
    { name: "none from a plain browser", text: undefined, want: undefined },
    { name: "none for text that is not JSON", text: "{theme", want: undefined },
    { name: "none for null", text: "null", want: undefined },
    { name: "none for a list", text: "[1]", want: undefined },
    { name: "none for a number", text: "3", want: undefined },
  ])("reads $name", ({ text, want }) => {
    const stub = createStubBridge();
    setBridge(text === undefined ? stub : { ...stub, settings: text });
    expect(handedSettings()).toEqual(want);
  });

  it("the stand-in hands over the settings it is given, as JSON text", () => {
    expect(createStubBridge({ settings: { theme: "light" } }).settings).toBe('{"theme":"light"}');
    expect(createStubBridge().settings).toBeUndefined();
  });
});

describe("invoke", () => {
  it.each([
    { name: "a 19-digit seed keeps every digit", raw: '{"seed":-9223372036854775807}', want: { seed: -9223372036854775807n } },
    { name: "a seed just past 2^53", raw: '{"seed":9007199254740993}', want: { seed: 9007199254740993n } },
    { name: "small numbers stay numbers", raw: '{"seed":42,"size":1.5}', want: { seed: 42, size: 1.5 } },
    { name: "null", raw: "null", want: null },
  ])("parses replies losslessly: $name", async ({ raw, want }) => {
    setBridge(createStubBridge({ replies: { worlds_list: { raw } } }));
    await expect(invoke("worlds_list")).resolves.toEqual(want);
  });

  it.each([
    { name: "an error record", failure: { code: "notFound", message: "x", context: { reason: "noData" } } },
    { name: "a plain text", failure: "missing argument `path` for command `check_package`" },
  ])("passes the rejection value through unchanged: $name", async ({ failure }) => {
    setBridge(createStubBridge({ failures: { check_package: failure } }));
    await expect(invoke("check_package", { path: "/x" })).rejects.toBe(failure);
  });
});

describe("local files, events and the window", () => {
  it("makes local-file URLs only for a path", () => {
    setBridge(createStubBridge());
    expect(iconUrl("/home/u/Minecraft Bedrock/pack_icon.png")).toBe(
      "orvb-file://localhost/%2Fhome%2Fu%2FMinecraft%20Bedrock%2Fpack_icon.png",
    );
    expect(iconUrl("")).toBeUndefined();
    expect(iconUrl(null)).toBeUndefined();
  });

  it("delivers event payloads parsed and stops on unlisten", async () => {
    const stub = createStubBridge();
    setBridge(stub);
    const got: unknown[] = [];
    const stop = await listen("orvb-app-update", (p) => got.push(p));
    stub.emit("orvb-app-update", { state: "upToDate" });
    stop();
    stub.emit("orvb-app-update", { state: "error" });
    expect(got).toEqual([{ state: "upToDate" }]);
  });

  it("asks for each window operation on the window main", async () => {
    const stub = createStubBridge({ replies: { "plugin:window|is_maximized": true } });
    setBridge(stub);
    await appWindow.minimize();
    await appWindow.toggleMaximize();
    await appWindow.close();
    await appWindow.startDragging();
    await expect(appWindow.isMaximized()).resolves.toBe(true);
    expect(stub.calls).toEqual(
      ["minimize", "toggle_maximize", "close", "start_dragging", "is_maximized"].map((op) => ({
        cmd: `plugin:window|${op}`,
        args: { label: "main" },
      })),
    );
  });

  it.each([
    { name: "primary press on a region", button: 0, detail: 1, onRegion: true, drags: true },
    { name: "second press of a double-click", button: 0, detail: 2, onRegion: true, drags: false },
    { name: "secondary button", button: 2, detail: 1, onRegion: true, drags: false },
    { name: "press on a child without the mark", button: 0, detail: 1, onRegion: false, drags: false },
  ])("drag regions: $name", ({ button, detail, onRegion, drags }) => {
    const stub = createStubBridge();
    setBridge(stub);
    const region = document.createElement("div");
    region.setAttribute("data-drag-region", "");
    const child = document.createElement("button");
    region.append(child);
    expect(handleDragPress({ button, detail, target: onRegion ? region : child })).toBe(drags);
    expect(stub.calls.length).toBe(drags ? 1 : 0);
  });
});
