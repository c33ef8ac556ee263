// The worlds screen: the game's worlds and the kept backups; backs a world up,
// deletes one after a confirmation, restores from a backup or a picked file.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { Fragment, useState } from "react";
import { api } from "../../api/api";
import { queries, queryKeys } from "../../api/cache";
import type { BackupInfo, WorldInfo } from "../../api/records";
import { Dialog, EmptyState, ErrorPanel, Icon, showError, showToast, Spinner } from "../../frame";
import { translate } from "../../i18n";
import { iconUrl } from "../../shell";
import { backupDetail, fileName, worldDetailParts } from "./worldText";

export interface WorldsScreenProps {
  /** Sets the bottom bar's busy text (null clears it). */
  onBusy: (text: string | null) => void;
}

const ignore = () => undefined;

export function WorldsScreen({ onBusy }: WorldsScreenProps) {
  const qc = useQueryClient();
  const list = useQuery(queries.worlds);
  // The running action's tag: "b" + world id, "r" + path or "d" + world id.
  const [running, setRunning] = useState<string | null>(null);
  const [deleting, setDeleting] = useState<WorldInfo | null>(null);
  const busy = running !== null;
  const worlds = list.data?.worlds ?? [];
  const backups = list.data?.backups ?? [];

  /** Runs one action: busy text while it runs, a bad toast on failure, and the list afresh after it either way. */
  const run = async (tag: string, action: () => Promise<void>) => {
    setRunning(tag);
    onBusy(translate("bar.working"));
    try {
      await action();
    } catch (e) {
      showError(e);
    } finally {
      setRunning(null);
      onBusy(null);
      void qc.invalidateQueries({ queryKey: queryKeys.worlds });
    }
  };

  const backUp = (w: WorldInfo) =>
    run(`b${w.id}`, async () => {
      const path = await api.worldBackup(w.id);
      showToast({ kind: "ok", title: translate("wld.backedUp", { file: fileName(path) }) });
    });

  const restore = (path: string) =>
    run(`r${path}`, async () => {
      await api.worldRestore(path);
      showToast({ kind: "ok", title: translate("wld.restored") });
    });

  const restoreFromFile = async () => {
    let path: string | null;
    try {
      path = await api.pickWorldFile();
    } catch (e) {
      showError(e);
      return;
    }
    if (path) await restore(path);
  };

  const remove = (w: WorldInfo) =>
    run(`d${w.id}`, async () => {
      await api.worldDelete(w.id);
      showToast({ kind: "ok", title: translate("wld.deleted", { name: w.name }) });
      setDeleting(null);
    });

  return (
    <section data-screen="worlds">
      <div className="between">
        <div>
          <h1>{translate("wld.title")}</h1>
          <p className="sub">{translate("wld.sub")}</p>
        </div>
        <div className="row nw">
          <button type="button" className="btn" onClick={() => api.openFolder("worlds").catch(ignore)}>
            <Icon name="folder" />
            {translate("act.openFolder")}
          </button>
          <button type="button" className="btn pri" data-restore-file onClick={() => void restoreFromFile()}>
            <Icon name="import" />
            {translate("wld.restoreFile")}
          </button>
        </div>
      </div>

      {list.isError ? <ErrorPanel error={list.error} onRetry={() => void list.refetch()} /> : null}
      {list.isPending ? <Spinner /> : null}
      {list.isSuccess && worlds.length === 0 ? (
        <EmptyState title={translate("wld.empty")} body={translate("wld.emptyBody")} />
      ) : null}
      {worlds.length > 0 ? (
        <div className="list" data-world-list>
          {worlds.map((w) => (
            <WorldLine key={w.id} world={w} busy={busy} onBackUp={() => void backUp(w)} onRemove={() => setDeleting(w)} />
          ))}
        </div>
      ) : null}

      <div className="head-row">
        <h2>{translate("wld.backups")}</h2>
        <button type="button" className="btn sm" data-open-backups onClick={() => api.openFolder("backups").catch(ignore)}>
          <Icon name="folder" />
          {translate("act.openFolder")}
        </button>
      </div>
      {list.isSuccess && backups.length === 0 ? <p className="mt2">{translate("wld.noBackups")}</p> : null}
      {list.isSuccess && backups.length > 0 ? (
        <div className="list" data-backup-list>
          {backups.map((b) => (
            <BackupLine key={b.path} backup={b} busy={busy} onRestore={() => void restore(b.path)} />
          ))}
        </div>
      ) : null}

      {deleting ? (
        <Dialog title={translate("wld.deleteTitle", { name: deleting.name })} labelId="del-h" onClose={() => setDeleting(null)}>
          <p className="mt2">{translate("wld.deleteBody")}</p>
          <div className="foot">
            <button type="button" className="btn" onClick={() => setDeleting(null)}>
              {translate("act.cancel")}
            </button>
            <button
              type="button"
              className="btn danger pri"
              data-delete-confirm
              disabled={busy}
              onClick={() => void remove(deleting)}
            >
              {translate("act.remove")}
            </button>
          </div>
        </Dialog>
      ) : null}
    </section>
  );
}

interface WorldLineProps {
  world: WorldInfo;
  busy: boolean;
  onBackUp: () => void;
  onRemove: () => void;
}

function WorldLine({ world, busy, onBackUp, onRemove }: WorldLineProps) {
  const src = iconUrl(world.icon);
  return (
    <div className="li w" data-world={world.id}>
      {src ? <img className="wicon" src={src} alt="" loading="lazy" /> : <span className="wicon" />}
      <span>
        <span className="row nw">
          <span className="nm" dir="auto">
            {world.name}
          </span>
          {world.experiments ? <span className="pill warn">{translate("wld.experiments")}</span> : null}
        </span>
        <WorldDetail world={world} />
      </span>
      <span className="act">
        <button type="button" className="btn sm" data-backup disabled={busy} onClick={onBackUp}>
          <Icon name="save" />
          {translate("wld.backup")}
        </button>
        <button
          type="button"
          className="ibtn"
          data-world-remove
          title={translate("act.remove")}
          aria-label={translate("act.remove")}
          disabled={busy}
          onClick={onRemove}
        >
          <Icon name="trash" />
        </button>
      </span>
    </div>
  );
}

/**
 * The detail line, its parts joined with " · ". A line too long for the row
 * breaks between parts, never inside one, so the seed always shows whole.
 */
function WorldDetail({ world }: { world: WorldInfo }) {
  const parts = worldDetailParts(world);
  return (
    <span className="mt parts" data-world-detail>
      {parts.map((part, i) => (
        <Fragment key={i}>
          {i > 0 ? " " : null}
          <span>{i < parts.length - 1 ? `${part} ·` : part}</span>
        </Fragment>
      ))}
    </span>
  );
}

function BackupLine({ backup, busy, onRestore }: { backup: BackupInfo; busy: boolean; onRestore: () => void }) {
  return (
    <div className="li" data-backup-file={backup.file}>
      <span className="ic">
        <Icon name="save" />
      </span>
      <span>
        <span className="nm ellip" dir="auto">
          {backup.file}
        </span>
        <span className="mt ellip">{backupDetail(backup)}</span>
      </span>
      <span className="act">
        <button type="button" className="btn sm" data-restore disabled={busy} onClick={onRestore}>
          {translate("wld.restore")}
        </button>
      </span>
    </div>
  );
}
