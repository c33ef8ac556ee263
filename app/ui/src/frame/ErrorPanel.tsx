// The box a screen shows for a failed query, with the details folded away.
import { errorDetails, errorText, errorTextIsMessage } from "../api/errors";
import { translate } from "../i18n";

export function ErrorPanel({ error, onRetry }: { error: unknown; onRetry?: () => void }) {
  return (
    <div className="err" role="alert">
      <b>{translate("err.title")}</b>
      <p dir={errorTextIsMessage(error) ? "auto" : undefined}>{errorText(error)}</p>
      {onRetry ? (
        <button type="button" className="btn sm" onClick={onRetry}>
          {translate("act.retry")}
        </button>
      ) : null}
      <details>
        <summary>{translate("act.details")}</summary>
        <pre className="selectable">{errorDetails(error)}</pre>
      </details>
    </div>
  );
}
