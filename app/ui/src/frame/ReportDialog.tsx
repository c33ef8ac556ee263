// "Report a problem": a button and its dialog that sends the user's own words.
import { useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import { api } from "../api/api";
import { afterReportAction } from "../api/cache";
import { toErrorRecord } from "../api/errors";
import { translate } from "../i18n";
import { Dialog } from "./Dialog";
import { Icon } from "./Icon";
import { showError, showToast } from "./toasts";

const MIN_CHARS = 5;
const MAX_CHARS = 4000;

/**
 * The report button (tall in the bottom bar with `big`); the typed text survives closing while the button stays shown.
 * A report that could not be sent but waits in the queue (`reportRetry`) is done with here, like a sent one.
 */
export function ReportDialog({ big = false }: { big?: boolean }) {
  const qc = useQueryClient();
  const [open, setOpen] = useState(false);
  const [text, setText] = useState("");
  const [sending, setSending] = useState(false);
  const trimmed = text.trim();

  const finish = () => {
    setOpen(false);
    setText("");
  };

  const send = () => {
    setSending(true);
    api
      .reportManual(trimmed)
      .then(
        () => {
          showToast({ kind: "ok", title: translate("rep.thanks"), body: translate("rep.thanksBody") });
          finish();
        },
        (e) => {
          showError(e);
          if (toErrorRecord(e).context?.reason !== "reportRetry") return;
          finish();
          void afterReportAction(qc);
        },
      )
      .finally(() => setSending(false));
  };

  return (
    <>
      <button type="button" className={big ? "btn report-btn" : "btn sm"} data-report-open onClick={() => setOpen(true)}>
        <Icon name="about" />
        {translate("rep.button")}
      </button>
      {open ? (
        <Dialog title={translate("rep.title")} sub={translate("rep.sub")} labelId="rep-dlg" onClose={() => setOpen(false)}>
          <textarea
            className="in rep-text"
            data-report-text
            placeholder={translate("rep.ph")}
            maxLength={MAX_CHARS}
            value={text}
            onChange={(e) => setText(e.target.value)}
          />
          <p className="mt3 rep-privacy">
            <small>{translate("rep.privacy")}</small>
          </p>
          <div className="foot">
            <button type="button" className="btn" onClick={() => setOpen(false)}>
              {translate("act.cancel")}
            </button>
            <button
              type="button"
              className="btn pri"
              data-report-send
              disabled={sending || trimmed.length < MIN_CHARS}
              onClick={send}
            >
              {translate("rep.send")}
            </button>
          </div>
        </Dialog>
      ) : null}
    </>
  );
}
