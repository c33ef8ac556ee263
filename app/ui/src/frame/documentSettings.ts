// What the settings change on the document itself: the theme and low-end
// attributes on the root, the language with its direction, and the title.
import type { Settings } from "../api/records";
import { applyLanguage, currentLanguage, loadLanguage, resolveLanguage, translate } from "../i18n";

/** Puts the settings' theme and low-end mode on the root element. */
export function applyLooks(s: Settings): void {
  const root = document.documentElement;
  root.setAttribute("data-theme", s.theme);
  root.setAttribute("data-lowspec", s.lowSpec ? "1" : "0");
}

/** Makes a loaded language current and titles the document in it. */
export function showLanguage(code: string): void {
  applyLanguage(code);
  document.title = translate("app.name");
}

/** Whether the document already shows these settings: their looks, their language and the title. */
export function documentShows(s: Settings): boolean {
  const root = document.documentElement;
  return (
    root.getAttribute("data-theme") === s.theme &&
    root.getAttribute("data-lowspec") === (s.lowSpec ? "1" : "0") &&
    currentLanguage() === resolveLanguage(s.language) &&
    document.title === translate("app.name")
  );
}

/** Prepares the document for the settings before the first render: the looks at once, the language once loaded. */
export async function prepareDocument(s: Settings): Promise<void> {
  applyLooks(s);
  showLanguage(await loadLanguage(s.language));
}
