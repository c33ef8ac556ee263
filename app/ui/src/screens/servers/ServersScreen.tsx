// The servers screen (to be built out; for now its heading).
import { translate } from "../../i18n";

export function ServersScreen() {
  return (
    <section data-screen="servers">
      <h1>{translate("srv.title")}</h1>
      <p className="sub">{translate("srv.sub")}</p>
    </section>
  );
}
