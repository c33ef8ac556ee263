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

/** The page's own text for a failure, or null when the back end's message is shown as it is. */
function wordingKey(rec: ErrorRecord): string | null {
  const reason = rec.context?.reason;
  if (reason === "hubUnreachable" || rec.code === "network") return "err.network";
  if (reason === "noData") return "lib.noData";
  if (reason && hasText(`err.r.${reason}`)) return `err.r.${reason}`;
  return null;
}

/** The one line the user reads for a failure. */
export function errorText(value: unknown): string {
  const rec = toErrorRecord(value);
  const key = wordingKey(rec);
  return key ? translate(key) : translate("err.generic", { message: rec.message });
}

/** True when `errorText` is the back end's own message (a text that takes its direction from itself), not one of the page's. */
export function errorTextIsMessage(value: unknown): boolean {
  return wordingKey(toErrorRecord(value)) === null;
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
