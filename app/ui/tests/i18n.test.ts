// Texts and languages: lookup, choice, loading with its fallback, and the two formatters.
import { beforeEach, describe, expect, it, vi } from "vitest";

const loaders = vi.hoisted(() => ({
  de: vi.fn(async () => ({ "act.cancel": "Abbrechen", "app.disclaimer": "KEIN OFFIZIELLES PRODUKT", "lib.count": "{n} Pakete" })),
  fr: vi.fn(async (): Promise<Record<string, string>> => ({ "act.cancel": "Annuler" })),
  ar: vi.fn(async () => ({ "act.cancel": "إلغاء" })),
  zh: vi.fn(async () => ({ "act.cancel": "取消" })),
  pt: vi.fn(async () => ({})),
}));
vi.mock("../src/i18n/locales", () => ({ localeLoaders: loaders }));

import en from "../src/i18n/en";
import { applyLanguage, currentLanguage, formatDate, formatSize, loadLanguage, resolveLanguage, translate } from "../src/i18n";

async function use(setting: string, system: string[] = []) {
  return applyLanguage(await loadLanguage(setting, system), system);
}

beforeEach(() => applyLanguage("en"));

describe("translate", () => {
  it.each([
    { name: "hit in the current language", lang: "de", key: "act.cancel", values: undefined, want: "Abbrechen" },
    { name: "English fallback", lang: "de", key: "act.retry", values: undefined, want: "Try again" },
    { name: "key fallback", lang: "de", key: "nope.missing", values: undefined, want: "nope.missing" },
    { name: "English-only key", lang: "de", key: "app.disclaimer", values: undefined, want: en["app.disclaimer"] },
    { name: "product name stays English", lang: "de", key: "app.name", values: undefined, want: "orvanta Bedrock" },
    { name: "placeholder filled", lang: "en", key: "chk.done", values: { n: 3 }, want: "Installed 3 item(s)" },
    { name: "placeholder in another language", lang: "de", key: "lib.count", values: { n: 12 }, want: "12 Pakete" },
    { name: "no values keeps the placeholder", lang: "en", key: "chk.done", values: undefined, want: "Installed {n} item(s)" },
    { name: "missing value kept", lang: "en", key: "srv.players", values: { online: 5 }, want: "5 / {max} players" },
    { name: "null value kept", lang: "en", key: "srv.players", values: { online: 5, max: null }, want: "5 / {max} players" },
    { name: "numbers in plain digits", lang: "en", key: "disc.results", values: { n: 12345 }, want: "12345 results" },
    { name: "a 64-bit seed keeps every digit", lang: "en", key: "wld.seed", values: { seed: -9223372036854775807n }, want: "Seed -9223372036854775807" },
    { name: "zero is a value", lang: "en", key: "wld.seed", values: { seed: 0 }, want: "Seed 0" },
    { name: "values are not expanded again", lang: "en", key: "lib.removed", values: { name: "{name}" }, want: "{name} was removed" },
    { name: "a value holding another placeholder", lang: "en", key: "srv.players", values: { online: "{max}", max: 9 }, want: "{max} / 9 players" },
    { name: "right to left: each value isolated", lang: "ar", key: "srv.players", values: { online: 5, max: "20" }, want: "\u20685\u2069 / \u206820\u2069 players" },
    { name: "right to left: a signed number isolated", lang: "ar", key: "wld.seed", values: { seed: -42n }, want: "Seed \u2068-42\u2069" },
    { name: "right to left: a value of several lines left as it is", lang: "ar", key: "doc.f.contentLogErrors.b", values: { sample: "[a] x\n[b] y" }, want: "[a] x\n[b] y" },
    { name: "right to left: a missing value keeps its placeholder", lang: "ar", key: "srv.players", values: { online: 5, max: null }, want: "\u20685\u2069 / {max} players" },
  ])("$name", async ({ lang, key, values, want }) => {
    await use(lang);
    expect(translate(key, values)).toBe(want);
  });
});

describe("resolveLanguage", () => {
  it.each([
    { setting: "auto", system: ["zh-TW", "en-US"], want: "zh" },
    { setting: "auto", system: ["zh_HK"], want: "zh" },
    { setting: "auto", system: ["en-GB", "de-DE"], want: "en" },
    { setting: "auto", system: ["xx-YY", "de-AT"], want: "de" },
    { setting: "auto", system: ["pt-PT"], want: "pt" },
    { setting: "auto", system: ["sw", "kk"], want: "en" },
    { setting: "auto", system: [], want: "en" },
    { setting: "fr", system: ["ja-JP"], want: "fr" },
    { setting: "", system: ["ko-KR"], want: "ko" },
    { setting: "klingon", system: ["it-IT"], want: "it" },
    { setting: "AR", system: ["ru"], want: "ru" },
  ])("$setting with $system gives $want", ({ setting, system, want }) => {
    expect(resolveLanguage(setting, system)).toBe(want);
  });
});

describe("applyLanguage", () => {
  it.each([
    { code: "en", lang: "en", dir: "ltr" },
    { code: "pt", lang: "pt-BR", dir: "ltr" },
    { code: "zh", lang: "zh-CN", dir: "ltr" },
    { code: "ar", lang: "ar", dir: "rtl" },
    { code: "de", lang: "de", dir: "ltr" },
  ])("$code sets lang $lang and dir $dir", async ({ code, lang, dir }) => {
    expect(await use(code)).toBe(code);
    expect(currentLanguage()).toBe(code);
    expect(document.documentElement.lang).toBe(lang);
    expect(document.documentElement.dir).toBe(dir);
  });

  it("auto with Traditional Chinese first gives Simplified Chinese", async () => {
    expect(await use("auto", ["zh-TW", "en-US"])).toBe("zh");
    expect(document.documentElement.lang).toBe("zh-CN");
    expect(translate("act.cancel")).toBe("取消");
  });
});

describe("loading a language", () => {
  it("falls back to English when its chunk fails, and loads it again next time", async () => {
    loaders.fr.mockRejectedValueOnce(new Error("chunk failed"));
    expect(await loadLanguage("fr", [])).toBe("en");
    applyLanguage("en");
    expect(document.documentElement.lang).toBe("en");
    expect(translate("act.cancel")).toBe("Cancel");

    expect(await use("fr")).toBe("fr");
    expect(translate("act.cancel")).toBe("Annuler");
    expect(loaders.fr).toHaveBeenCalledTimes(2);
  });

  it("keeps a loaded dictionary and does not load it again", async () => {
    await use("de");
    await use("en");
    await use("de");
    expect(loaders.de).toHaveBeenCalledTimes(1);
  });

  it("needs no chunk for English", async () => {
    expect(await loadLanguage("en", [])).toBe("en");
  });
});

describe("formatters", () => {
  it.each([
    { lang: "en", bytes: 0, want: "0 B" },
    { lang: "en", bytes: 1023, want: "1023 B" },
    { lang: "en", bytes: 1024, want: "1 KB" },
    { lang: "en", bytes: 1536, want: "1.5 KB" },
    { lang: "de", bytes: 1536, want: "1,5 KB" },
    { lang: "en", bytes: 10_240, want: "10 KB" },
    { lang: "en", bytes: 1_048_576, want: "1 MB" },
    { lang: "en", bytes: 5_368_709_120, want: "5 GB" },
    { lang: "en", bytes: 2 * 1024 ** 4, want: "2,048 GB" },
    { lang: "de", bytes: 2 * 1024 ** 4, want: "2.048 GB" },
  ])("formatSize($bytes) in $lang is $want", async ({ lang, bytes, want }) => {
    await use(lang);
    expect(formatSize(bytes)).toBe(want);
  });

  it.each([
    { lang: "en", seconds: 0, want: "" },
    { lang: "en", seconds: null, want: "" },
    { lang: "en", seconds: 1_700_000_000, want: "Nov 14, 2023" },
    { lang: "de", seconds: 1_700_000_000, want: "14. Nov. 2023" },
  ])("formatDate($seconds) in $lang is '$want'", async ({ lang, seconds, want }) => {
    await use(lang);
    expect(formatDate(seconds)).toBe(want);
  });
});
