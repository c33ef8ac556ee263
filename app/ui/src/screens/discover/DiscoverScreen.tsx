// The discover screen (to be built out; for now its heading).
import { translate } from "../../i18n";

export function DiscoverScreen() {
  return (
    <section data-screen="discover">
      <h1>{translate("disc.title")}</h1>
      <p className="sub">{translate("disc.sub")}</p>
    </section>
  );
}
