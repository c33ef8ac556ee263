// The doctor screen (to be built out; for now its heading).
import { translate } from "../../i18n";

export function DoctorScreen() {
  return (
    <section data-screen="doctor">
      <h1>{translate("doc.title")}</h1>
      <p className="sub">{translate("doc.sub")}</p>
    </section>
  );
}
