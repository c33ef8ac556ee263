// Texts and languages: every visible text is looked up by a dotted key; English
// is built in, the other languages load on demand and fall back to English.
import en from "./en";
import { localeLoaders, type Dictionary } from "./locales";

export type { Dictionary };

export interface Language {
  /** Code stored in the settings. */
  code: string;
  /** The language's own name, never translated. */
  name: string;
  /** The document language attribute. */
  docLang: string;
  rtl: boolean;
}

/** The languages in the order of the settings menu. */
export const languages: readonly Language[] = [
  { code: "en", name: "English", docLang: "en", rtl: false },
  { code: "vi", name: "Tiếng Việt", docLang: "vi", rtl: false },
  { code: "es", name: "Español", docLang: "es", rtl: false },
  { code: "pt", name: "Português (Brasil)", docLang: "pt-BR", rtl: false },
  { code: "ru", name: "Русский", docLang: "ru", rtl: false },
  { code: "id", name: "Bahasa Indonesia", docLang: "id", rtl: false },
  { code: "th", name: "ไทย", docLang: "th", rtl: false },
  { code: "zh", name: "简体中文", docLang: "zh-CN", rtl: false },
  { code: "ja", name: "日本語", docLang: "ja", rtl: false },
  { code: "ko", name: "한국어", docLang: "ko", rtl: false },
  { code: "fr", name: "Français", docLang: "fr", rtl: false },
  { code: "de", name: "Deutsch", docLang: "de", rtl: false },
  { code: "tr", name: "Türkçe", docLang: "tr", rtl: false },
  { code: "pl", name: "Polski", docLang: "pl", rtl: false },
  { code: "it", name: "Italiano", docLang: "it", rtl: false },
  { code: "ar", name: "العربية", docLang: "ar", rtl: true },
];

const byCode = new Map(languages.map((l) => [l.code, l]));

/** Keys always shown in English, whatever the language. */
const ENGLISH_ONLY = new Set(["app.disclaimer"]);

/** The English dictionary. */
export const english: Readonly<Dictionary> = en;

const loaded = new Map<string, Dictionary>([["en", en]]);
let current: { code: string; dict: Dictionary; rtl: boolean } = { code: "en", dict: en, rtl: false };

const PLACEHOLDER = /\{([A-Za-z0-9_]+)\}/g;

export type TextValues = Record<string, unknown>;

/** Fills the placeholders of `text` once, left to right; a value that is missing or null keeps its placeholder. */
export function fillPlaceholders(text: string, values?: TextValues): string {
  if (!values) return text;
  return text.replace(PLACEHOLDER, (whole, name: string) => {
    const v = Object.prototype.hasOwnProperty.call(values, name) ? values[name] : undefined;
    return v === undefined || v === null ? whole : String(v);
  });
}

/** First-strong isolate and its closing mark: between them a value keeps its own direction. */
const FSI = "\u2068";
const PDI = "\u2069";

/**
 * In a right-to-left language each value set into a text is isolated, so a
 * left-to-right name, path or signed number keeps its own order inside the
 * sentence. A value of several lines is left as it is: an isolate ends at a
 * line break, so each of its lines takes its direction where it is shown.
 */
function isolated(values: TextValues): TextValues {
  const out: TextValues = {};
  for (const [name, v] of Object.entries(values)) {
    const text = v === undefined || v === null ? v : String(v);
    out[name] = typeof text === "string" && !/[\r\n]/.test(text) ? `${FSI}${text}${PDI}` : text;
  }
  return out;
}

/** The text for `key` in the current language, English when it has none, else the key itself. */
export function translate(key: string, values?: TextValues): string {
  const own = ENGLISH_ONLY.has(key) ? undefined : current.dict[key];
  const text = own ?? en[key] ?? key;
  return fillPlaceholders(text, values && current.rtl ? isolated(values) : values);
}

/** True when the current language or English has a text for `key`. */
export function hasText(key: string): boolean {
  return translate(key) !== key;
}

/** The system's preferred languages as the web view reports them. */
export function systemLanguages(): string[] {
  if (typeof navigator === "undefined") return [];
  if (navigator.languages && navigator.languages.length) return [...navigator.languages];
  return navigator.language ? [navigator.language] : [];
}

/** The language code for a stored setting: a supported code as is, otherwise the first supported system language, otherwise English. */
export function resolveLanguage(setting: string | null | undefined, system: readonly string[] = systemLanguages()): string {
  if (setting && setting !== "auto" && byCode.has(setting)) return setting;
  for (const tag of system) {
    const base = tag.toLowerCase().split(/[-_]/, 1)[0];
    if (byCode.has(base)) return base;
  }
  return "en";
}

/** Resolves the setting and loads its dictionary when needed; gives "en" when loading fails (nothing is kept, so the next attempt loads again). */
export async function loadLanguage(setting: string | null | undefined, system?: readonly string[]): Promise<string> {
  const code = resolveLanguage(setting, system);
  const loader = localeLoaders[code];
  if (code === "en" || loaded.has(code) || !loader) return code;
  try {
    loaded.set(code, await loader());
    return code;
  } catch {
    return "en";
  }
}

/** Makes `code` current and sets the document's language and direction; gives the code. */
export function applyLanguage(code: string, system?: readonly string[]): string {
  const resolved = resolveLanguage(code, system);
  const lang = byCode.get(resolved)!;
  current = { code: resolved, dict: loaded.get(resolved) ?? en, rtl: lang.rtl };
  if (typeof document !== "undefined") {
    document.documentElement.lang = lang.docLang;
    document.documentElement.dir = lang.rtl ? "rtl" : "ltr";
  }
  return resolved;
}

/** The current language code. */
export function currentLanguage(): string {
  return current.code;
}

function locale(): string {
  return byCode.get(current.code)?.docLang ?? "en";
}

const UNITS = ["KB", "MB", "GB"];

/** A size in bytes for people: "1023 B", "1.5 KB", "10 KB", "5 GB" (number format of the current language). */
export function formatSize(bytes: number | bigint): string {
  let value = Number(bytes);
  if (value < 1024) return `${value} B`;
  value /= 1024;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit++;
  }
  const digits = value < 10 ? 1 : 0;
  const text = new Intl.NumberFormat(locale(), { maximumFractionDigits: digits, minimumFractionDigits: 0 }).format(value);
  return `${text} ${UNITS[unit]}`;
}

/** A date from seconds since 1970 (UTC) in the current language: year, short month, day; empty for 0 or nothing. */
export function formatDate(seconds: number | bigint | null | undefined): string {
  if (!seconds) return "";
  const date = new Date(Number(seconds) * 1000);
  return new Intl.DateTimeFormat(locale(), { year: "numeric", month: "short", day: "numeric" }).format(date);
}

/** A whole number with the system's digit grouping (result and player counts). */
export function formatCount(n: number | bigint): string {
  return new Intl.NumberFormat(undefined).format(n);
}
