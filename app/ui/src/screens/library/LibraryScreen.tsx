// The library screen (to be built out; for now its heading).
import { translate } from "../../i18n";

export function LibraryScreen() {
  return (
    <section data-screen="library">
      <h1>{translate("lib.title")}</h1>
      <p className="sub">{translate("lib.sub")}</p>
    </section>
  );
}
