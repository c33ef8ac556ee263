// The worlds screen (to be built out; for now its heading).
import { translate } from "../../i18n";

export interface WorldsScreenProps {
  /** Sets the bottom bar's busy text (null clears it). */
  onBusy: (text: string | null) => void;
}

export function WorldsScreen(_props: WorldsScreenProps) {
  return (
    <section data-screen="worlds">
      <h1>{translate("wld.title")}</h1>
      <p className="sub">{translate("wld.sub")}</p>
    </section>
  );
}
