// One catalogue hit: its picture, labels and the Install, Copy seed and Open buttons.
import { useState } from "react";
import { api } from "../../api/api";
import type { HubItem } from "../../api/records";
import { Icon, showError, showToast, usePrepare } from "../../frame";
import { hasText, translate } from "../../i18n";
import { lifted, styleRef } from "../common/styleRef";

const gapTop = styleRef({ marginBlockStart: "10px" });
import { installableOnPage, pageAddress, seedText, thumbnailUrl } from "./hub";

/** The maker's name, shown as the Open button's label next to Install. */
const MAKER = "Orvanta";

const hasSectionText = (sub: string) => hasText(`disc.sub.${sub}`);

/** The section's name, or the catalogue's own word for a section without one. */
function sectionText(sub: string): string {
  return hasSectionText(sub) ? translate(`disc.sub.${sub}`) : sub;
}

export function HubCard({ item, lowSpec }: { item: HubItem; lowSpec: boolean }) {
  const { prepare, busy } = usePrepare();
  const [thumbFailed, setThumbFailed] = useState(false);
  const seed = seedText(item);
  const installable = installableOnPage(item);
  const thumb = thumbFailed ? null : thumbnailUrl(item.thumb, lowSpec);
  const compat = item.compat && item.compat !== "unknown" ? item.compat : null;

  const copySeed = (text: string) => {
    // A page without clipboard access (or a refused write) shows nothing.
    Promise.resolve()
      .then(() => navigator.clipboard.writeText(text))
      .then(() => showToast({ kind: "ok", title: translate("disc.seedCopied", { seed: text }) }))
      .catch(() => undefined);
  };

  return (
    <div className="card" data-hub={item.id}>
      <div className="art hub-art">
        {thumb ? (
          <img src={thumb} alt="" loading="lazy" referrerPolicy="no-referrer" onError={() => setThumbFailed(true)} />
        ) : (
          <span className="noart">
            <Icon name="cube" />
          </span>
        )}
        {item.sub === "marketplace" ? (
          <span ref={lifted} className="pill acc">
            {translate("disc.official")}
          </span>
        ) : null}
        {compat ? (
          <span
            className={`pill compat ${compat === "ok" ? "ok" : "warn"}`}
            data-compat={compat}
            title={translate(`disc.compat.${compat}Tip`)}
          >
            {translate(`disc.compat.${compat}`)}
          </span>
        ) : null}
      </div>
      <div className="bd">
        <div className="nm" dir="auto" title={item.title}>
          {item.title}
        </div>
        <div className="mt" dir={hasSectionText(item.sub) ? undefined : "auto"}>
          {sectionText(item.sub)}
        </div>
        <div ref={gapTop} className="row acts">
          {installable ? (
            <button
              type="button"
              className="btn sm pri"
              data-hub-install
              disabled={busy !== null}
              onClick={() => void prepare(() => api.hubPrepare(item.id), translate("disc.downloading"))}
            >
              {translate("act.install")}
            </button>
          ) : null}
          {seed !== null ? (
            <button type="button" className="btn sm pri" data-seed-copy onClick={() => copySeed(seed)}>
              <Icon name="copy" />
              {translate("disc.copySeed")}
            </button>
          ) : null}
          <button
            type="button"
            className="btn sm"
            title={translate("disc.open")}
            data-hub-open
            onClick={() => api.openorm(pageAddress(item)).catch(showError)}
          >
            <Icon name="external" />
            {installable ? MAKER : translate("disc.open")}
          </button>
        </div>
      </div>
    </div>
  );
}
