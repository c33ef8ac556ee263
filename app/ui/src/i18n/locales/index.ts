// One lazily loaded dictionary per language other than English, each its own
// chunk of the build (named after the language code).
export type Dictionary = Record<string, string>;

const modules = import.meta.glob<Dictionary>("./*.json", { import: "default" });

/** Loaders by language code ("de" → the German dictionary). */
export const localeLoaders: Record<string, () => Promise<Dictionary>> = Object.fromEntries(
  Object.entries(modules).map(([path, load]) => [path.slice(2, -".json".length), load]),
);
