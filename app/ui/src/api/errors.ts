// How a failed command reads to the user.
import { hasText, translate } from "../i18n";

/** The error record the back end rejects with. */
export interface ErrorRecord {
  code: string;
  message: string;
  context: Record<string, string>;
}

/** Any rejection value as an error record: a value with a `code` is taken as it is, anything else becomes code "other" with its text. */
export function toErrorRecord(value: unknown): ErrorRecord {
  if (typeof value === "object" && value !== null && "code" in value) {
    const v = value as Partial<ErrorRecord>;
    return { ...v, code: String(v.code), message: v.message ?? "", context: v.context ?? {} } as ErrorRecord;
  }
  return { code: "other", message: String(value), context: {} };
}

/** The one line the user reads for a failure. */
export function errorText(value: unknown): string {
  const rec = toErrorRecord(value);
  const reason = rec.context?.reason;
  if (reason === "hubUnreachable" || rec.code === "network") return translate("err.network");
  if (reason === "noData") return translate("lib.noData");
  if (reason && hasText(`err.r.${reason}`)) return translate(`err.r.${reason}`);
  return translate("err.generic", { message: rec.message });
}

/** The details block: "[code] message", then one "key: value" line per context entry but the pre-install report. */
export function errorDetails(value: unknown): string {
  const rec = toErrorRecord(value);
  const lines = [`[${rec.code}] ${rec.message}`];
  for (const [key, val] of Object.entries(rec.context ?? {})) {
    if (key !== "report") lines.push(`${key}: ${val}`);
  }
  return lines.join("\n");
}
