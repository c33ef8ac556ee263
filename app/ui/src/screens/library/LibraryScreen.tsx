// The library: the packs installed in the game's pack folders, filtered by
// kind and text, removed after a confirmation, and installed from a file
// through the check dialog.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import { api } from "../../api/api";
import { afterLibraryUninstall, queries } from "../../api/cache";
import { versionText, type PackRow } from "../../api/records";
import { Dialog, EmptyState, ErrorPanel, Icon, showError, showToast, Spinner, usePrepare } from "../../frame";
import { translate } from "../../i18n";
import { iconUrl } from "../../shell";
import { gapAbove } from "../common/styleRef";
import { CHIPS, chipCounts, filterPacks, type Chip } from "./packs";

const ignore = () => undefined;

function chipLabel(chip: Chip): string {
  if (chip === "all") return translate("lib.all");
  if (chip === "dev") return translate("lib.dev");
  return translate(`kind.${chip}`);
}

export function LibraryScreen() {
  const qc = useQueryClient();
  const { prepare } = usePrepare();
  const packs = useQuery(queries.packs);
  const [chip, setChip] = useState<Chip>("all");
  const [search, setSearch] = useState("");
  const [removing, setRemoving] = useState<PackRow | null>(null);

  const list = packs.data ?? [];
  const counts = chipCounts(list);
  const rows = filterPacks(list, chip, search);

  const installFromFile = async () => {
    let path: string | null;
    try {
      path = await api.pickPackage();
    } catch (e) {
      showError(e);
      return;
    }
    if (path === null || path === undefined) return;
    const picked = path;
    await prepare(() => api.checkPackage(picked), translate("chk.checking"));
  };

  const installButton = (marker: boolean) => (
    <button
      type="button"
      className="btn pri"
      {...(marker ? { "data-install-file": "" } : {})}
      onClick={() => void installFromFile()}
    >
      <Icon name="import" />
      {translate("lib.installFile")}
    </button>
  );

  const remove = async (pack: PackRow) => {
    try {
      await api.uninstallPack(pack.location, pack.folder);
      showToast({ kind: "ok", title: translate("lib.removed", { name: pack.name }) });
      void afterLibraryUninstall(qc);
    } catch (e) {
      showError(e);
    } finally {
      setRemoving(null);
    }
  };

  return (
    <section data-screen="library">
      <div className="between">
        <div>
          <h1>{translate("lib.title")}</h1>
          <p className="sub">{translate("lib.sub")}</p>
        </div>
        <div className="row nw">
          <button type="button" className="btn" onClick={() => api.openFolder("packs").catch(ignore)}>
            <Icon name="folder" />
            {translate("act.openFolder")}
          </button>
          {installButton(true)}
        </div>
      </div>

      <div className="toolbar">
        <input
          className="in grow"
          type="search"
          placeholder={translate("lib.search")}
          aria-label={translate("lib.search")}
          value={search}
          onChange={(e) => setSearch(e.target.value)}
        />
      </div>

      <div className="row" role="group">
        {CHIPS.map((c) => (
          <button
            key={c}
            type="button"
            className={c === chip ? "chip on" : "chip"}
            aria-pressed={c === chip}
            data-chip={c}
            onClick={() => setChip(c)}
          >
            {chipLabel(c)}
            <i>{counts[c]}</i>
          </button>
        ))}
      </div>

      <div ref={gapAbove}>
        {packs.isError ? <ErrorPanel error={packs.error} onRetry={() => void packs.refetch()} /> : null}
        {packs.isPending ? <Spinner /> : null}
        {packs.data && list.length === 0 ? (
          <EmptyState title={translate("lib.empty")} body={translate("lib.emptyBody")} actions={installButton(false)} />
        ) : null}
        {list.length > 0 && rows.length === 0 ? <p className="mt2">{translate("lib.noMatch")}</p> : null}
        {rows.length > 0 ? (
          <div ref={packs.isError ? gapAbove : undefined} className="list" data-pack-list>
            {rows.map((p) => (
              <PackLine key={`${p.location}/${p.folder}`} pack={p} onRemove={() => setRemoving(p)} />
            ))}
          </div>
        ) : null}
      </div>

      {removing ? (
        <Dialog
          title={translate("lib.removeTitle", { name: removing.name })}
          labelId="rm-h"
          onClose={() => setRemoving(null)}
        >
          <p className="mt2">{translate("lib.removeBody")}</p>
          <div className="foot">
            <button type="button" className="btn" onClick={() => setRemoving(null)}>
              {translate("act.cancel")}
            </button>
            <button type="button" className="btn danger pri" data-remove-confirm onClick={() => void remove(removing)}>
              {translate("act.remove")}
            </button>
          </div>
        </Dialog>
      ) : null}
    </section>
  );
}

function PackLine({ pack, onRemove }: { pack: PackRow; onRemove: () => void }) {
  const src = iconUrl(pack.icon);
  const detail = [translate(`kind.${pack.kind}`)];
  if (pack.development) detail.push(translate("lib.dev"));
  if (pack.uuid) detail.push(versionText(pack.version));
  if (pack.minEngine) detail.push(translate("chk.minGame", { version: versionText(pack.minEngine) }));
  const removeLabel = `${translate("act.remove")} ${pack.name}`;
  return (
    <div className="li" data-pack={pack.folder}>
      {src ? (
        <img className="ic" src={src} alt="" loading="lazy" />
      ) : (
        <span className="ic">
          <Icon name="cube" />
        </span>
      )}
      <span>
        <span className="row nw">
          <span className="nm" dir="auto">
            {pack.name}
          </span>
          {pack.managed ? <span className="pill acc">{translate("lib.byApp")}</span> : null}
          {pack.hasScript ? <span className="pill plain">{translate("lib.script")}</span> : null}
          {pack.experimental ? <span className="pill warn">{translate("lib.experimental")}</span> : null}
          {pack.broken ? (
            <span className="pill bad" title={pack.broken}>
              {translate("lib.broken")}
            </span>
          ) : null}
        </span>
        <span className="mt ellip">{detail.join(" · ")}</span>
      </span>
      <span className="act">
        <button type="button" className="ibtn" title={translate("act.remove")} aria-label={removeLabel} onClick={onRemove}>
          <Icon name="trash" />
        </button>
      </span>
    </div>
  );
}
