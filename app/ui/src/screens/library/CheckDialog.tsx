// The check dialog: the pre-install check of one package (a picked file or a
// catalogue item) and the Install that sends it to the game's folders.
import { useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import { api } from "../../api/api";
import { afterInstall } from "../../api/cache";
import { toErrorRecord } from "../../api/errors";
import type { Issue, PackageCheck, PackSummary } from "../../api/records";
import { Dialog, ErrorPanel, Icon, showToast } from "../../frame";
import { translate } from "../../i18n";
import { gapAbove } from "../common/styleRef";
import { canInstall, checkNote, checkSubtitle, packStatus } from "./checkView";

export interface CheckDialogProps {
  check: PackageCheck;
  onClose: () => void;
}

const DOT: Record<Issue["level"], string> = { error: "b", warn: "w", info: "a" };
const nothing = () => undefined;

export function CheckDialog({ check, onClose }: CheckDialogProps) {
  const qc = useQueryClient();
  const [installing, setInstalling] = useState(false);
  const [error, setError] = useState<unknown>(null);
  const r = check.report;
  const note = checkNote(check);

  const install = async () => {
    setInstalling(true);
    setError(null);
    try {
      const result = await api.installPackage(check.path, check.source);
      void afterInstall(qc);
      showToast({
        kind: "ok",
        title: translate("chk.done", { n: result.items.length }),
        body: translate(check.gameRunning ? "chk.gameOpen" : "chk.doneBody"),
      });
      onClose();
    } catch (e) {
      setError(toErrorRecord(e));
    } finally {
      setInstalling(false);
    }
  };

  return (
    <Dialog
      title={translate("chk.title")}
      sub={<bdi>{checkSubtitle(check)}</bdi>}
      labelId="chk-h"
      onClose={installing ? nothing : onClose}
      wide
    >
      <p className="mono ellip selectable" title={check.path}>
        {translate("chk.file", { file: r.fileName })}
      </p>
      {r.packs.length + r.worlds.length > 0 ? (
        <div ref={gapAbove} className="list" data-chk-list>
          {r.packs.map((p, i) => (
            <PackItem key={`p${i}`} check={check} pack={p} />
          ))}
          {r.worlds.map((w, i) => (
            <div key={`w${i}`} className="li">
              <span className="ic">
                <Icon name="worlds" />
              </span>
              <span className="nm" dir="auto">
                {w}
              </span>
              <span className="act">
                <span className="pill plain">{translate("kind.world")}</span>
              </span>
            </div>
          ))}
        </div>
      ) : null}
      {r.issues.length > 0 ? (
        <ul className="issues" data-chk-issues>
          {r.issues.map((issue, i) => (
            <li key={i} className={issue.level}>
              <span className={`dot ${DOT[issue.level] ?? "a"}`} />
              <span>{translate(`check.${issue.code}`, { pack: issue.pack ?? "", ...issue.vars })}</span>
            </li>
          ))}
        </ul>
      ) : null}
      {note ? (
        <p ref={gapAbove} className={note.bad ? "note bad" : "note"}>
          {translate(note.key)}
        </p>
      ) : null}
      {error !== null ? (
        <div ref={gapAbove}>
          <ErrorPanel error={error} />
        </div>
      ) : null}
      <div className="foot">
        <button type="button" className="btn" disabled={installing} onClick={onClose}>
          {translate("act.cancel")}
        </button>
        <button
          type="button"
          className="btn pri"
          data-chk-install
          disabled={!canInstall(check) || installing}
          onClick={() => void install()}
        >
          {translate(installing ? "chk.installing" : "act.install")}
        </button>
      </div>
    </Dialog>
  );
}

function PackItem({ check, pack }: { check: PackageCheck; pack: PackSummary }) {
  const status = packStatus(check, pack);
  const detail = [translate(`kind.${pack.kind}`), pack.version];
  if (pack.minEngine) detail.push(translate("chk.minGame", { version: pack.minEngine }));
  return (
    <div className="li">
      <span className="ic">
        <Icon name="cube" />
      </span>
      <span className="grow">
        <span className="nm ellip" dir="auto">
          {pack.name}
        </span>
        <span className="mt ellip">{detail.join(" · ")}</span>
      </span>
      <span className="act">
        {pack.hasScript ? <span className="pill plain">{translate("lib.script")}</span> : null}
        {status.kind === "tooOld" ? (
          <span className="pill bad">{translate("chk.minGame", { version: status.need })}</span>
        ) : status.kind === "experimental" ? (
          <span className="pill warn">{translate("lib.experimental")}</span>
        ) : (
          <span className="pill ok">{translate("chk.ok")}</span>
        )}
      </span>
    </div>
  );
}
