// The about screen: name, version, disclaimer, what the application does, its
// licences, and the maker's web site.
import { useQuery } from "@tanstack/react-query";
import { api } from "../../api/api";
import { queries } from "../../api/cache";
import { BrandIcon, Icon } from "../../frame";
import { translate } from "../../i18n";

/** The home page of the maker's web site (the back end opens pages of this domain only). */
export const MAKER_SITE = "https://orvanta.net/";

const ignore = () => undefined;

// The requirement reads in the main text colour, unlike the other lines (set through the CSSOM).
const mainColour = (el: HTMLElement | null) => {
  if (el) el.style.color = "var(--fg)";
};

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
      <p ref={mainColour} data-requires>
        <b>{translate("app.requires")}</b>
      </p>
      <p className="mt2">{translate("about.what")}</p>
      <p className="mt2">{translate("about.notGame")}</p>
      <p className="mt2">{translate("about.licenses")}</p>
      <button type="button" className="btn" data-about-site onClick={() => api.openorm(MAKER_SITE).catch(ignore)}>
        <Icon name="external" />
        {translate("about.site")}
      </button>
    </section>
  );
}
