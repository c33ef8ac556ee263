// Keys whose text a language keeps identical to English because the word or
// text is the same in that language (a brand, a placeholder-only text, a loan
// word the language uses as is). Reviewed per language: add a key here only
// with that reason.
export const sameAsEnglish: Readonly<Record<string, readonly string[]>> = {
  vi: [
  ],
  es: [
    "app.beta",
    "err.generic",
    "game.title",
    "game.store",
    "game.titlePreview",
    "game.screen",
    "game.ch.release",
    "game.ch.preview",
    "game.experimental",
    "lib.script",
    "lib.experimental",
    "disc.compat.experimental",
    "srv.ms",
    "set.minecraft",
    "set.sourceStore",
    "doc.f.contentLogErrors.b",
  ],
  pt: [
  ],
  ru: [
    "err.generic",
    "game.title",
    "game.store",
    "game.titlePreview",
    "game.screen",
    "game.ch.release",
    "game.ch.preview",
    "set.minecraft",
    "set.sourceStore",
    "doc.f.contentLogErrors.b",
  ],
  id: [
  ],
  th: [
  ],
  zh: [
    "err.generic",
    "game.title",
    "game.store",
    "game.titlePreview",
    "game.screen",
    "game.ch.release",
    "game.ch.preview",
    "set.minecraft",
    "set.sourceStore",
    "doc.f.contentLogErrors.b",
  ],
  ja: [
  ],
  ko: [
  ],
  fr: [
    "err.generic",
    "game.title",
    "game.store",
    "game.titlePreview",
    "game.screen",
    "game.ch.release",
    "game.ch.preview",
    "lib.script",
    "lib.count",
    "disc.sub.bedrock-skins",
    "disc.sub.marketplace",
    "srv.ms",
    "set.minecraft",
    "set.version",
    "set.source",
    "set.sourceStore",
    "about.version",
    "doc.f.contentLogErrors.b",
  ],
  de: [
    "app.beta",
    "act.details",
    "game.title",
    "game.store",
    "game.titlePreview",
    "game.screen",
    "game.ch.release",
    "game.ch.preview",
    "disc.sub.bedrock-skins",
    "disc.sort.title",
    "srv.ms",
    "set.minecraft",
    "set.version",
    "set.sourceStore",
    "about.version",
  ],
  tr: [
  ],
  pl: [
  ],
  it: [
  ],
  ar: [
  ],
};
