// The English dictionary holds exactly the keys the page uses, and each text's
// placeholders are among the names in use.
import { describe, expect, it } from "vitest";
import en from "../src/i18n/en";

const families: Record<string, string[]> = {
  app: ["name", "beta", "disclaimer", "requires"],
  win: ["minimize", "maximize", "close", "theme"],
  nav: ["main", "library", "discover", "worlds", "servers", "settings", "about", "game", "doctor"],
  act: ["cancel", "close", "retry", "remove", "install", "openFolder", "refresh", "details", "dismiss", "continue", "search"],
  err: ["title", "network", "generic", ...["unofficialInstall", "noBedrock", "gameRunning", "profileExists", "badProfileName", "profileActive", "profilesOtherDrive", "profileDirty", "profileConflict", "reportRetry", "updateSignature", "updateDownload", "noStore"].map((r) => `r.${r}`)],
  game: ["title", "store", "notStore", "none", "checking", "titlePreview", "screen", "screenSub", "ch.release", "ch.preview", "chSub.release", "chSub.preview", "managing", "manage", "notInstalled.release", "notInstalled.preview", "getStore", "updateStore", "updateTo", "upToDate", "unofficial", "unofficialNote", "experimental", "experimentalTip", "versionsNote"],
  bar: ["play", "getMinecraft", "ready", "running", "working"],
  first: ["title", "sub", "found", "dataAt", "notStore", "none", "noneBody", "getStore", "checkAgain", "browseOnly", "start"],
  lib: ["title", "sub", "search", "all", "installFile", "empty", "emptyBody", "noMatch", "byApp", "script", "experimental", "broken", "dev", "removeTitle", "removeBody", "removed", "count", "noData"],
  kind: ["resources", "behavior", "skinPack", "worldTemplate", "unknown", "world"],
  chk: ["title", "file", "checking", "ok", "okNoGame", "minGame", "installAs", "blocked", "noData", "installing", "done", "doneBody", "gameOpen"],
  check: ["noContent", "duplicateUuid", "unknownKind", "gameTooOld", "needsExperimental", "hasScript", "missingDependency", "updatesInstalled", "sameInstalled", "olderThanInstalled", "nestedFolder", "repack", "badManifest"],
  disc: ["title", "sub", "search", "all", "sub.4d-bedrock-skins", "sub.bedrock-skins", "sub.marketplace", "sub.wings", "sort", "sort.relevance", "sort.popular", "sort.updated", "sort.title", "results", "open", "official", "marketNote", "coming", "empty", "emptyBody", "more", "downloading", "sub.addons", "sub.maps", "sub.skinpacks", "sub.seeds", "sub.www", "compat.ok", "compat.newer", "compat.experimental", "compat.okTip", "compat.newerTip", "compat.experimentalTip", "copySeed", "seedCopied", "seedsNote"],
  wld: ["title", "sub", "backup", "backedUp", "deleteTitle", "deleteBody", "deleted", "empty", "emptyBody", "backups", "noBackups", "restore", "restoreFile", "restored", "lastPlayed", "mode.0", "mode.1", "mode.2", "mode.6", "seed", "experiments"],
  srv: ["title", "sub", "join", "add", "pinging", "offline", "players", "ms", "joinNote", "opened", "empty"],
  set: ["title", "appearance", "theme", "dark", "light", "language", "auto", "minecraft", "version", "package", "source", "sourceStore", "sourceOther", "dataFolder", "packsFolder", "worldsFolder", "appFolder", "recheck", "notFound", "perf", "lowSpec", "lowSpecTip", "reports", "reports.ask", "reports.always", "reports.off"],
  about: ["title", "what", "notGame", "site", "licenses", "version"],
  prof: ["title", "sub", "new", "newSub", "namePh", "copyPacks", "create", "use", "active", "counts", "switched", "closeGame"],
  doc: ["title", "sub", "run", "allGood", "allGoodBody", "fixed", "sev.error", "sev.warn", "sev.info", ...["noGame", "unofficialInstall", "gameOutdated", "noDataFolder", "lowDisk", "legacyUwpData", "packBroken", "duplicatePack", "needsNewerGame", "missingDependency", "contentLogErrors"].flatMap((f) => [`f.${f}.t`, `f.${f}.b`])],
  rep: ["button", "title", "sub", "ph", "privacy", "send", "thanks", "thanksBody", "sent", "pending", "pendingSub", "kind.install_fail", "kind.import_fail", "kind.update_fail", "kind.launcher_error"],
  upd: ["title", "auto", "check", "checking", "state.upToDate", "state.available", "state.notYet", "state.paused", "state.noReleases", "state.error"],
};

const NAMES_IN_USE = new Set("count current date detail ext file freeMb have installed keep kind latest max message ms n name need needs new online pack packs path sample seed types uuid v version why worlds".split(" "));

describe("English dictionary", () => {
  it("has exactly the 303 keys, family by family", () => {
    const want = Object.entries(families).flatMap(([f, keys]) => keys.map((k) => `${f}.${k}`));
    expect(want).toHaveLength(303);
    expect(Object.keys(en).sort()).toEqual([...want].sort());
  });

  it("uses only the placeholder names in use, and every text is non-empty", () => {
    for (const [key, text] of Object.entries(en)) {
      expect(text.trim(), key).not.toBe("");
      for (const [, name] of text.matchAll(/\{([A-Za-z0-9_]+)\}/g)) expect(NAMES_IN_USE.has(name), `${key}: {${name}}`).toBe(true);
    }
  });
});
