// The about screen (to be built out; for now name, version and disclaimer).
import { useQuery } from "@tanstack/react-query";
import { queries } from "../../api/cache";
import { BrandIcon } from "../../frame/BrandIcon";
import { translate } from "../../i18n";

export function AboutScreen() {
  const info = useQuery(queries.appInfo);
  return (
    <section data-screen="about" className="about-box">
      <div className="about-head">
        <BrandIcon size={40} />
        <div>
          <h1>{translate("app.name")}</h1>
          {info.data ? <span className="mt2">{translate("about.version", { version: info.data.version })}</span> : null}
        </div>
      </div>
      <p className="disc-full" data-disclaimer dir="ltr" lang="en">
        {translate("app.disclaimer")}
      </p>
    </section>
  );
}
