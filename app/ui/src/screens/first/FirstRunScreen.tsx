// The first-run screen (to be built out; for now the greeting and "Get started").
import { BrandIcon } from "../../frame/BrandIcon";
import { translate } from "../../i18n";

export interface FirstRunScreenProps {
  /** Marks the first run done; the main frame follows once the settings say so. */
  done: () => void;
}

export function FirstRunScreen({ done }: FirstRunScreenProps) {
  return (
    <section data-screen="first" className="first">
      <div className="box">
        <BrandIcon size={40} />
        <h1>{translate("first.title")}</h1>
        <p className="sub">{translate("first.sub")}</p>
        <button type="button" className="play" data-first-start onClick={done}>
          {translate("first.start")}
        </button>
        <p className="mt3 disc-full" dir="ltr" lang="en">
          {translate("app.disclaimer")}
        </p>
      </div>
    </section>
  );
}
