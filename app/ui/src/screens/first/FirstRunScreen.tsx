// The first-run screen: greets a new user, reports the game it found (or
// offers the Microsoft Store) and ends the first run.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import { api } from "../../api/api";
import { queries, redetect } from "../../api/cache";
import { BrandIcon, ErrorPanel, showError, Spinner } from "../../frame";
import { translate } from "../../i18n";
import { fullWidth, gapAbove } from "../common/styleRef";
import { firstRunFinding } from "../game/profileName";

export interface FirstRunScreenProps {
  /** Marks the first run done; the main frame follows once the settings say so. */
  done: () => void;
}

export function FirstRunScreen({ done }: FirstRunScreenProps) {
  const qc = useQueryClient();
  const detect = useQuery(queries.detect);
  const [rechecking, setRechecking] = useState(false);
  const found = detect.data ? firstRunFinding(detect.data) : null;

  const checkAgain = () => {
    setRechecking(true);
    redetect(qc)
      .catch(() => undefined)
      .finally(() => setRechecking(false));
  };

  return (
    <section data-screen="first" className="first">
      <div className="box wide">
        <BrandIcon size={40} />
        <h1>{translate("first.title")}</h1>
        <p className="sub">{translate("first.sub")}</p>
        {detect.isPending || rechecking ? <Spinner /> : null}
        {detect.isError ? <ErrorPanel error={detect.error} onRetry={() => void detect.refetch()} /> : null}

        {found?.install ? (
          <div ref={fullWidth} className="card-lite" data-first="found">
            <span className="row">
              <span className="pill ok">{found.install.gameVersion}</span>
            </span>
            <b>{translate("first.found", { version: found.install.gameVersion })}</b>
            {found.root ? (
              <span className="mono ellip selectable" title={found.root.root}>
                {translate("first.dataAt", { path: found.root.root })}
              </span>
            ) : null}
            {!found.install.official ? <p className="note">{translate("first.notStore")}</p> : null}
          </div>
        ) : null}

        {found && !found.install ? (
          <div ref={fullWidth} className="card-lite" data-first="none">
            <b>{translate("first.none")}</b>
            <p className="mt2">{translate("first.noneBody")}</p>
            <div className="row">
              <button
                type="button"
                className="btn pri"
                data-first-store
                onClick={() => api.openStore(null).catch(showError)}
              >
                {translate("first.getStore")}
              </button>
              <button type="button" className="btn" data-first-again disabled={rechecking} onClick={checkAgain}>
                {translate("first.checkAgain")}
              </button>
            </div>
          </div>
        ) : null}

        {found ? (
          <button type="button" className="play" data-first-start onClick={done}>
            {translate(found.install ? "first.start" : "first.browseOnly")}
          </button>
        ) : null}
        <p ref={gapAbove} className="mt3 disc-full" dir="ltr" lang="en">
          {translate("app.disclaimer")}
        </p>
      </div>
    </section>
  );
}
