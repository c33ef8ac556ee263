// The data profiles of the managed channel: listed, created, switched and
// deleted, one action at a time.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import { api } from "../../api/api";
import { afterProfileChange, queries } from "../../api/cache";
import type { ProfileRow } from "../../api/records";
import { Dialog, ErrorPanel, Icon, showError, showToast } from "../../frame";
import { formatSize, translate } from "../../i18n";
import { fullWidth, gapAbove } from "../common/styleRef";
import { PROFILE_NAME_MAX, profileName } from "./profileName";

export function ProfilesPanel() {
  const qc = useQueryClient();
  const profiles = useQuery(queries.profiles);
  // The action running: "sw" + id, "rm" + id, "new", or none.
  const [running, setRunning] = useState<string | null>(null);
  const [dialogOpen, setDialogOpen] = useState(false);
  const [name, setName] = useState("");
  const [copyPacks, setCopyPacks] = useState(true);
  const gameRunning = !!profiles.data?.gameRunning;
  const busy = running !== null;

  /** Runs one action: the command, then its toast, a fresh detection and the stale lists; a failure is a "bad" toast. */
  const run = async (tag: string, command: () => Promise<unknown>, okTitle?: string): Promise<boolean> => {
    setRunning(tag);
    try {
      await command();
      if (okTitle) showToast({ kind: "ok", title: okTitle });
      await afterProfileChange(qc);
      return true;
    } catch (e) {
      showError(e);
      return false;
    } finally {
      setRunning(null);
    }
  };

  const create = async () => {
    const ok = await run("new", () => api.profileCreate(profileName(name), copyPacks));
    if (ok) {
      setDialogOpen(false);
      setName("");
    }
  };

  return (
    <div ref={gapAbove} className="panel" data-profiles>
      <div className="between">
        <div>
          <h3>{translate("prof.title")}</h3>
          <p className="mt2">{translate("prof.sub")}</p>
        </div>
        <button
          type="button"
          className="btn sm"
          data-profile-new
          disabled={!profiles.data}
          onClick={() => setDialogOpen(true)}
        >
          <Icon name="plus" />
          {translate("prof.new")}
        </button>
      </div>

      {profiles.isError ? (
        <div ref={gapAbove}>
          <ErrorPanel error={profiles.error} onRetry={() => void profiles.refetch()} />
        </div>
      ) : null}
      {gameRunning ? (
        <p ref={gapAbove} className="note">
          {translate("prof.closeGame")}
        </p>
      ) : null}

      {profiles.data && profiles.data.profiles.length > 0 ? (
        <div ref={gapAbove} className="list">
          {profiles.data.profiles.map((p) => (
            <ProfileLine
              key={p.id}
              profile={p}
              busy={busy}
              gameRunning={gameRunning}
              onUse={() => void run(`sw${p.id}`, () => api.profileSwitch(p.id), translate("prof.switched", { name: p.name }))}
              onRemove={() => void run(`rm${p.id}`, () => api.profileDelete(p.id))}
            />
          ))}
        </div>
      ) : null}

      {dialogOpen ? (
        <Dialog title={translate("prof.new")} sub={translate("prof.newSub")} labelId="prof-new" onClose={() => setDialogOpen(false)}>
          <input
            ref={fullWidth}
            className="in"
            data-profile-name
            placeholder={translate("prof.namePh")}
            aria-label={translate("prof.namePh")}
            maxLength={PROFILE_NAME_MAX}
            value={name}
            onChange={(e) => setName(e.target.value)}
          />
          <label ref={gapAbove} className="row nw mt2">
            <input type="checkbox" checked={copyPacks} onChange={(e) => setCopyPacks(e.target.checked)} />
            <span>{translate("prof.copyPacks")}</span>
          </label>
          <div className="foot">
            <button type="button" className="btn" onClick={() => setDialogOpen(false)}>
              {translate("act.cancel")}
            </button>
            <button
              type="button"
              className="btn pri"
              data-profile-create
              disabled={profileName(name) === "" || busy}
              onClick={() => void create()}
            >
              {translate("prof.create")}
            </button>
          </div>
        </Dialog>
      ) : null}
    </div>
  );
}

interface ProfileLineProps {
  profile: ProfileRow;
  busy: boolean;
  gameRunning: boolean;
  onUse: () => void;
  onRemove: () => void;
}

function ProfileLine({ profile: p, busy, gameRunning, onUse, onRemove }: ProfileLineProps) {
  let counts = translate("prof.counts", { packs: p.packs, worlds: p.worlds });
  if (!p.active && Number(p.bytes) > 0) counts += ` · ${formatSize(p.bytes)}`;
  return (
    <div className="li" data-profile={p.id}>
      <span className="ic">
        <Icon name="library" />
      </span>
      <span>
        <b className="nm ellip" dir="auto">
          {p.name}
        </b>
        <span className="mt ellip">{counts}</span>
      </span>
      <span className="act">
        {p.active ? (
          <span className="pill ok">{translate("prof.active")}</span>
        ) : (
          <>
            <button
              type="button"
              className="btn sm pri"
              data-profile-switch={p.id}
              disabled={busy || gameRunning}
              onClick={onUse}
            >
              {translate("prof.use")}
            </button>
            <button
              type="button"
              className="ibtn"
              data-profile-delete={p.id}
              title={translate("act.remove")}
              aria-label={translate("act.remove")}
              disabled={busy}
              onClick={onRemove}
            >
              <Icon name="trash" />
            </button>
          </>
        )}
      </span>
    </div>
  );
}
