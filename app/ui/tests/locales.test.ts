// The fifteen language dictionaries against the English one: the same keys,
// the same placeholders, nothing left in English but the reviewed words, the
// expected writing system; loaded one at a time; and sizes and dates written
// the way each language writes numbers and dates.
import { beforeAll, describe, expect, it, vi } from "vitest";
import en from "../src/i18n/en";
import { applyLanguage, formatDate, formatSize, languages, loadLanguage } from "../src/i18n";
import { localeLoaders, type Dictionary } from "../src/i18n/locales";
import { sameAsEnglish } from "./locale-allow";

/** Keys every other language leaves to English. */
const ENGLISH_ONLY = ["app.name", "app.disclaimer"];

const codes = languages.map((l) => l.code).filter((c) => c !== "en");
const realLoaders = { ...localeLoaders };
const dicts: Record<string, Dictionary> = {};

beforeAll(async () => {
  for (const code of codes) if (realLoaders[code]) dicts[code] = await realLoaders[code]();
});

const PLACEHOLDER = /\{([A-Za-z0-9_]+)\}/g;
const placeholders = (text: string) => [...new Set([...text.matchAll(PLACEHOLDER)].map((m) => m[1]))].sort();
const withoutPlaceholders = (text: string) => text.replace(PLACEHOLDER, " ");
/** A text made only of placeholders, digits, blanks and punctuation ("{message}"). */
const noWords = (text: string) => !/\p{L}/u.test(withoutPlaceholders(text));

// Names that stay as they are in every language, and unit abbreviations.
const NAMES = [
  "orvanta Bedrock",
  "Minecraft: Bedrock Edition",
  "Minecraft Preview",
  "Bedrock Edition",
  "Microsoft Store",
  "Microsoft",
  "Minecraft",
  "Mojang",
  "Windows",
  "Xbox",
  "Orvanta",
  "orvanta.net",
  "orvanta",
  "Bedrock",
];
const UNITS = /\b(?:ms|KB|MB|GB|4D|ID)\b/g;
const withoutNames = (text: string) =>
  NAMES.reduce((t, n) => t.split(n).join(" "), withoutPlaceholders(text)).replace(UNITS, " ");

// The letters each of these languages writes with.
const SCRIPTS: Record<string, { letters: RegExp; latinRuns: boolean }> = {
  ar: { letters: /\p{Script=Arabic}/u, latinRuns: true },
  zh: { letters: /\p{Script=Han}/u, latinRuns: false },
  ja: { letters: /[\p{Script=Hiragana}\p{Script=Katakana}\p{Script=Han}]/u, latinRuns: false },
  ko: { letters: /\p{Script=Hangul}/u, latinRuns: true },
  ru: { letters: /\p{Script=Cyrillic}/u, latinRuns: true },
  th: { letters: /\p{Script=Thai}/u, latinRuns: true },
};
/** Three or more Latin words in a row. */
const LATIN_RUN = /\p{Script=Latin}[\p{Script=Latin}'’.-]*(?:\s+\p{Script=Latin}[\p{Script=Latin}'’.-]*){2,}/u;

const expectedKeys = Object.keys(en).filter((k) => !ENGLISH_ONLY.includes(k)).sort();

describe.each(codes.map((code) => ({ code })))("$code dictionary", ({ code }) => {
  const dict = () => dicts[code];
  const allowed = sameAsEnglish[code] ?? [];

  it("is a resource of its own holding every key but the English-only ones, each a non-empty text", () => {
    expect(realLoaders[code], "no resource").toBeTypeOf("function");
    expect(Object.keys(dict()).sort()).toEqual(expectedKeys);
    const bad = Object.entries(dict()).filter(([, t]) => typeof t !== "string" || t.trim() === "");
    expect(bad).toEqual([]);
  });

  it("keeps exactly the placeholders of each English text", () => {
    const differ = expectedKeys
      .filter((k) => k in dict())
      .map((k) => ({ key: k, en: placeholders(en[k]), own: placeholders(dict()[k]) }))
      .filter((d) => d.en.join() !== d.own.join());
    expect(differ).toEqual([]);
  });

  it("leaves no text in English but the reviewed ones, and reviews no text it translated", () => {
    const same = expectedKeys.filter((k) => dict()[k] === en[k] && !noWords(en[k]));
    expect(same.filter((k) => !allowed.includes(k)), "identical to English, not on the allow-list").toEqual([]);
    expect(allowed.filter((k) => dict()[k] !== en[k]), "on the allow-list, but translated").toEqual([]);
  });

  const script = SCRIPTS[code];
  if (script) {
    it("writes its texts in its own script", () => {
      const own = expectedKeys.filter((k) => !allowed.includes(k) && /\p{L}/u.test(withoutNames(dict()[k] ?? "")));
      const foreign = own.filter((k) => !script.letters.test(dict()[k]));
      expect(foreign.map((k) => `${k}: ${dict()[k]}`)).toEqual([]);
      if (script.latinRuns) {
        const runs = own.filter((k) => LATIN_RUN.test(withoutNames(dict()[k])));
        expect(runs.map((k) => `${k}: ${dict()[k]}`), "Latin words beside the names").toEqual([]);
      }
      if (code === "zh") {
        const kana = own.filter((k) => /[\p{Script=Hiragana}\p{Script=Katakana}\p{Script=Hangul}]/u.test(dict()[k]));
        expect(kana, "Japanese or Korean letters in Chinese").toEqual([]);
      }
    });
  }
});

describe("the allow-list", () => {
  it("names only languages of the menu and keys of the dictionaries", () => {
    expect(Object.keys(sameAsEnglish).filter((c) => !codes.includes(c))).toEqual([]);
    for (const [code, keys] of Object.entries(sameAsEnglish)) {
      expect(keys.filter((k) => !expectedKeys.includes(k)), code).toEqual([]);
      expect(new Set(keys).size, `${code} lists a key twice`).toBe(keys.length);
    }
  });
});

describe("loading", () => {
  it("has one resource per language of the menu but English", () => {
    expect(Object.keys(realLoaders).sort()).toEqual([...codes].sort());
  });

  it("loads only the chosen language, once", async () => {
    const spies = Object.fromEntries(codes.map((c) => [c, vi.fn(realLoaders[c])]));
    Object.assign(localeLoaders, spies);
    try {
      expect(await loadLanguage("ko", [])).toBe("ko");
      expect(await loadLanguage("auto", ["ko-KR"])).toBe("ko");
      expect(await loadLanguage("en", ["ko-KR"])).toBe("en");
      const called = Object.entries(spies).filter(([, s]) => s.mock.calls.length > 0);
      expect(called.map(([c, s]) => [c, s.mock.calls.length])).toEqual([["ko", 1]]);
    } finally {
      Object.assign(localeLoaders, realLoaders);
    }
  });
});

// Sizes take the language's decimal separator and digit grouping; dates its
// own order, month abbreviation and year (Thai counts years in the Buddhist
// era). NBSP is U+00A0, NNBSP the narrow U+202F.
const NBSP = "\u00a0";
const NNBSP = "\u202f";
const SIZE_BYTES = [1023, 1536, 10_240, 5_368_709_120, 2 * 1024 ** 4];
const NOV_14_2023 = 1_700_000_000; // 2023-11-14 22:13:20 UTC

const formats: Array<{ code: string; sizes: string[]; date: string }> = [
  { code: "en", sizes: ["1023 B", "1.5 KB", "10 KB", "5 GB", "2,048 GB"], date: "Nov 14, 2023" },
  { code: "vi", sizes: ["1023 B", "1,5 KB", "10 KB", "5 GB", "2.048 GB"], date: "14 thg 11, 2023" },
  { code: "es", sizes: ["1023 B", "1,5 KB", "10 KB", "5 GB", "2048 GB"], date: "14 nov 2023" },
  { code: "pt", sizes: ["1023 B", "1,5 KB", "10 KB", "5 GB", "2.048 GB"], date: "14 de nov. de 2023" },
  { code: "ru", sizes: ["1023 B", "1,5 KB", "10 KB", "5 GB", `2${NBSP}048 GB`], date: "14 нояб. 2023 г." },
  { code: "id", sizes: ["1023 B", "1,5 KB", "10 KB", "5 GB", "2.048 GB"], date: "14 Nov 2023" },
  { code: "th", sizes: ["1023 B", "1.5 KB", "10 KB", "5 GB", "2,048 GB"], date: "14 พ.ย. 2566" },
  { code: "zh", sizes: ["1023 B", "1.5 KB", "10 KB", "5 GB", "2,048 GB"], date: "2023年11月14日" },
  { code: "ja", sizes: ["1023 B", "1.5 KB", "10 KB", "5 GB", "2,048 GB"], date: "2023年11月14日" },
  { code: "ko", sizes: ["1023 B", "1.5 KB", "10 KB", "5 GB", "2,048 GB"], date: "2023년 11월 14일" },
  { code: "fr", sizes: ["1023 B", "1,5 KB", "10 KB", "5 GB", `2${NNBSP}048 GB`], date: "14 nov. 2023" },
  { code: "de", sizes: ["1023 B", "1,5 KB", "10 KB", "5 GB", "2.048 GB"], date: "14. Nov. 2023" },
  { code: "tr", sizes: ["1023 B", "1,5 KB", "10 KB", "5 GB", "2.048 GB"], date: "14 Kas 2023" },
  { code: "pl", sizes: ["1023 B", "1,5 KB", "10 KB", "5 GB", "2048 GB"], date: "14 lis 2023" },
  { code: "it", sizes: ["1023 B", "1,5 KB", "10 KB", "5 GB", "2048 GB"], date: "14 nov 2023" },
  { code: "ar", sizes: ["1023 B", "1.5 KB", "10 KB", "5 GB", "2,048 GB"], date: "14 نوفمبر 2023" },
];

describe("number and date formats", () => {
  it("cover every language of the menu", () => {
    expect(formats.map((f) => f.code).sort()).toEqual(languages.map((l) => l.code).sort());
  });

  it.each(formats)("$code: sizes $sizes, date $date", ({ code, sizes, date }) => {
    // The formats follow the current code even before its dictionary is loaded.
    applyLanguage(code, []);
    expect(SIZE_BYTES.map(formatSize)).toEqual(sizes);
    expect(formatDate(NOV_14_2023)).toBe(date);
    expect(formatDate(0)).toBe("");
    applyLanguage("en", []);
  });
});
