// The settings screen (to be built out; for now its heading).
import { translate } from "../../i18n";

export interface SettingsScreenProps {
  /** Changes the page's language: "auto" or a language code, stored as chosen. */
  onLanguage: (value: string) => void;
}

export function SettingsScreen(_props: SettingsScreenProps) {
  return (
    <section data-screen="settings">
      <h1>{translate("set.title")}</h1>
    </section>
  );
}
