// The doctor screen: the back end's diagnosis, run on every visit, with a
// one-click fix where a finding names one, and the queued problem reports.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { afterDoctorUninstall, queries, queryKeys } from "../../api/cache";
import type { Finding } from "../../api/records";
import { EmptyState, ErrorPanel, Icon, ReportDialog, showError, showToast, Spinner } from "../../frame";
import { translate } from "../../i18n";
import { fixButton } from "./fixes";
import { PendingReports } from "./PendingReports";

// Finding bodies keep their line breaks (log samples), and each line takes its
// direction from its own text (a log line reads left to right in any language);
// set through the CSSOM.
const keepLines = (el: HTMLElement | null) => {
  if (!el) return;
  el.style.whiteSpace = "pre-line";
  el.style.unicodeBidi = "plaintext";
};

export function DoctorScreen() {
  const qc = useQueryClient();
  const doctor = useQuery(queries.doctor);
  const findings = doctor.data ?? [];

  const rerun = () =>
    void Promise.all([
      qc.invalidateQueries({ queryKey: queryKeys.doctor }),
      qc.invalidateQueries({ queryKey: queryKeys.packs }),
    ]);

  return (
    <section data-screen="doctor">
      <div className="between">
        <div>
          <h1>{translate("doc.title")}</h1>
          <p className="sub">{translate("doc.sub")}</p>
        </div>
        <div className="row nw">
          <ReportDialog />
          <button type="button" className="btn sm" data-doctor-run disabled={doctor.isFetching} onClick={rerun}>
            <Icon name="refresh" />
            {translate("doc.run")}
          </button>
        </div>
      </div>

      {doctor.isPending ? <Spinner /> : null}
      {doctor.isError ? <ErrorPanel error={doctor.error} onRetry={() => void doctor.refetch()} /> : null}
      {doctor.isSuccess && findings.length === 0 ? (
        <EmptyState title={translate("doc.allGood")} body={translate("doc.allGoodBody")} />
      ) : null}
      {findings.length > 0 ? (
        <div className="list" data-findings>
          {findings.map((f, i) => (
            <FindingLine key={`${i}:${f.id}`} finding={f} />
          ))}
        </div>
      ) : null}

      <PendingReports />
    </section>
  );
}

function FindingLine({ finding }: { finding: Finding }) {
  const qc = useQueryClient();
  const params = finding.params ?? {};
  const fix = fixButton(finding);

  const apply = async () => {
    if (!fix) return;
    try {
      await fix.apply();
    } catch (e) {
      showError(e);
      return;
    }
    if (finding.fix === "uninstallPack") {
      showToast({ kind: "ok", title: translate("doc.fixed") });
      void afterDoctorUninstall(qc);
    }
  };

  return (
    <div className="li" data-finding={finding.id}>
      <span className={`sev ${finding.severity}`} role="img" aria-label={translate(`doc.sev.${finding.severity}`)} />
      <div>
        <b>{translate(`doc.f.${finding.id}.t`, params)}</b>
        <p ref={keepLines} className="mt2" data-finding-body>
          {translate(`doc.f.${finding.id}.b`, params)}
        </p>
      </div>
      <span className="act">
        {fix ? (
          <button
            type="button"
            className={fix.style ? `btn sm ${fix.style}` : "btn sm"}
            data-fix={finding.fix}
            {...(finding.fix === "uninstallPack" ? { "data-fix-uninstall": "" } : {})}
            onClick={() => void apply()}
          >
            <Icon name={fix.icon} />
            {translate(fix.label)}
          </button>
        ) : null}
      </span>
    </div>
  );
}
