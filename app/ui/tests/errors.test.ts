// How failures read: the record, the one line and the details.
import { beforeAll, describe, expect, it } from "vitest";
import { errorDetails, errorText, errorTextIsMessage, toErrorRecord } from "../src/api/errors";
import { applyLanguage } from "../src/i18n";

beforeAll(() => applyLanguage("en"));

const rec = (code: string, message: string, context: Record<string, string> = {}) => ({ code, message, context });

describe("toErrorRecord", () => {
  it.each([
    { name: "a record is taken as it is", value: rec("io", "disk full", { path: "/x" }), want: rec("io", "disk full", { path: "/x" }) },
    { name: "a text becomes code other", value: "missing argument `id`", want: rec("other", "missing argument `id`") },
    { name: "anything else becomes its text", value: 42, want: rec("other", "42") },
  ])("$name", ({ value, want }) => {
    expect(toErrorRecord(value)).toEqual(want);
  });
});

describe("errorText", () => {
  it.each([
    { name: "code network, whatever the reason", value: rec("network", "timeout", { reason: "gameRunning" }), want: "Can't reach Orvanta right now. Check your internet connection and try again." },
    { name: "reason hubUnreachable, whatever the code", value: rec("http", "503", { reason: "hubUnreachable" }), want: "Can't reach Orvanta right now. Check your internet connection and try again." },
    { name: "reason noData", value: rec("notFound", "Minecraft data folder not found", { reason: "noData" }), want: "Minecraft's data folder wasn't found, so installed packs can't be listed." },
    { name: "a reason with a text", value: rec("process", "running", { reason: "gameRunning" }), want: "Close Minecraft first, then try again." },
    ...[rec("offline", "Timeout was reached", { reason: "updateDownload", url: "https://x/setup.exe" }), rec("http", "HTTP 404 Not Found", { reason: "updateDownload", status: "404" })].map((value) => ({
      name: `an update installer that never came (${value.code})`,
      value,
      want: "The update couldn't be downloaded. Check your internet connection and try again.",
    })),
    { name: "a reason without a text keeps the message", value: rec("notFound", "folder not found", { reason: "folderNotFound" }), want: "folder not found", message: true },
    { name: "offline without a known reason", value: rec("offline", "Không có kết nối mạng"), want: "Không có kết nối mạng", message: true },
    { name: "a bare text", value: "invalid args `port`", want: "invalid args `port`", message: true },
    { name: "a message with braces stays as is", value: rec("other", "bad {name}"), want: "bad {name}", message: true },
  ])("$name", ({ value, want, message = false }) => {
    expect(errorText(value)).toBe(want);
    // The back end's own message, not one of the page's texts: it takes its direction from itself.
    expect(errorTextIsMessage(value)).toBe(message);
  });
});

describe("errorDetails", () => {
  it.each([
    { name: "a bare text", value: "no such command", want: "[other] no such command" },
    {
      name: "a refused install lists every key but the report",
      value: rec("unsupported", "this package did not pass the pre-install check", { path: "/a.mcpack", reason: "checkFailed", report: '{"installable":false}' }),
      want: "[unsupported] this package did not pass the pre-install check\npath: /a.mcpack\nreason: checkFailed",
    },
  ])("$name", ({ value, want }) => {
    expect(errorDetails(value)).toBe(want);
  });
});
