// The problem reports waiting in the queue, each sent or dismissed by the user.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { api } from "../../api/api";
import { queries, queryKeys } from "../../api/cache";
import type { Pending } from "../../api/records";
import { Icon, showError, showToast } from "../../frame";
import { translate } from "../../i18n";
import { gapAbove } from "../common/styleRef";

/** Nothing until the queue has loaded with at least one report (a failed list stays hidden too). */
export function PendingReports() {
  const qc = useQueryClient();
  const pending = useQuery(queries.reportsPending);
  const reports = pending.data ?? [];
  if (!pending.isSuccess || reports.length === 0) return null;

  // Either way the queue is read again: a rejected report is gone, an unsent one stays.
  const after = () => void qc.invalidateQueries({ queryKey: queryKeys.reportsPending });

  const send = (r: Pending) =>
    api
      .reportSend(r.id)
      .then(() => void showToast({ kind: "ok", title: translate("rep.sent") }), showError)
      .finally(after);
  const dismiss = (r: Pending) => api.reportDiscard(r.id).catch(showError).finally(after);

  return (
    <div ref={gapAbove} data-pending-list>
      <h2>{translate("rep.pending")}</h2>
      <p className="sub">{translate("rep.pendingSub")}</p>
      <div className="list">
        {reports.map((r) => (
          <div key={r.id} className="li" data-pending={r.id}>
            <span className="ic">
              <Icon name="about" />
            </span>
            <span>
              <b>{translate(`rep.kind.${r.payload?.kind}`)}</b>
              {r.payload?.signature ? (
                <span className="mt ellip" dir="auto" title={r.payload.signature}>
                  {r.payload.signature}
                </span>
              ) : null}
            </span>
            <span className="act">
              <button type="button" className="btn sm pri" data-report-send-queued onClick={() => void send(r)}>
                {translate("rep.send")}
              </button>
              <button type="button" className="btn sm" data-report-dismiss onClick={() => void dismiss(r)}>
                {translate("act.dismiss")}
              </button>
            </span>
          </div>
        ))}
      </div>
    </div>
  );
}
