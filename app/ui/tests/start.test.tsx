// The page's start: with the settings handed over by the shell and the
// document prepared for them, the first render is the real frame; without
// them, the empty frame until the settings query has answered.
import { QueryClientProvider, type QueryClient } from "@tanstack/react-query";
import { cleanup, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { createQueryClient, seedHandedSettings } from "../src/api/cache";
import type { Settings } from "../src/api/records";
import { AppRoot } from "../src/frame/AppRoot";
import { documentShows, prepareDocument } from "../src/frame/documentSettings";
import { loadScreen } from "../src/frame/lazyScreens";
import { applyLanguage } from "../src/i18n";
import { createStubBridge, setBridge, type StubBridge } from "../src/shell";

const handed: Settings = {
  theme: "light",
  language: "en",
  firstRunDone: true,
  channel: "release",
  lowSpec: true,
  reports: "ask",
  autoUpdate: true,
};

let stub: StubBridge;

function start(settings?: Settings): QueryClient {
  stub = createStubBridge({ settings, replies: { get_settings: handed, list_packs: [], detect: null } });
  setBridge(stub);
  return createQueryClient();
}

function show(qc: QueryClient) {
  render(
    <QueryClientProvider client={qc}>
      <AppRoot />
    </QueryClientProvider>,
  );
}

afterEach(() => {
  cleanup();
  setBridge(undefined);
  const root = document.documentElement;
  root.setAttribute("data-theme", "dark");
  root.removeAttribute("data-lowspec");
  document.title = "";
  applyLanguage("en");
});

describe("the page's start", () => {
  it("draws the real frame in its first render when the document was prepared for the handed settings", async () => {
    const qc = start(handed);
    const settings = seedHandedSettings(qc)!;
    await prepareDocument(settings);
    await loadScreen("library");
    expect(documentShows(settings)).toBe(true);
    expect(document.documentElement.getAttribute("data-theme")).toBe("light");
    expect(document.documentElement.getAttribute("data-lowspec")).toBe("1");
    expect(document.title).toBe("orvanta Bedrock");
    show(qc);
    expect(document.querySelector(".win")?.className).toBe("win");
    expect(screen.getByRole("navigation", { name: "Main" })).toBeTruthy();
    expect(document.querySelector('[data-screen="library"]')).not.toBeNull();
    expect(stub.calls.filter((c) => c.cmd === "get_settings")).toEqual([]);
  });

  it("starts on the empty frame and asks for the settings where none were handed", async () => {
    const qc = start();
    expect(seedHandedSettings(qc)).toBeUndefined();
    show(qc);
    expect(document.querySelector(".win")?.className).toBe("win solo");
    expect(document.querySelector("header.title")).toBeNull();
    await waitFor(() => expect(document.querySelector(".win")?.className).toBe("win"));
    expect(stub.calls.filter((c) => c.cmd === "get_settings")).toHaveLength(1);
    expect(document.documentElement.getAttribute("data-theme")).toBe("light");
  });

  it("does not take the document for prepared until looks, language and title all match", async () => {
    await prepareDocument(handed);
    expect(documentShows(handed)).toBe(true);
    expect(documentShows({ ...handed, theme: "dark" })).toBe(false);
    expect(documentShows({ ...handed, lowSpec: false })).toBe(false);
    expect(documentShows({ ...handed, language: "de" })).toBe(false);
    document.title = "";
    expect(documentShows(handed)).toBe(false);
  });
});
