// Short notices in the reading-end bottom corner. They belong to the page, not
// to a screen, so they survive screen changes.
import { useSyncExternalStore } from "react";
import { errorText, errorTextIsMessage } from "../api/errors";
import { translate } from "../i18n";
import { Icon } from "./Icon";

export interface Toast {
  id: number;
  kind: "ok" | "bad";
  title: string;
  body?: string;
  /** A rejection value, worded for the user under the title. */
  error?: unknown;
}

const MAX_TOASTS = 4;
/** How long a toast other than "bad" stays. */
export const TOAST_MS = 7000;

let nextId = 1;
let toasts: readonly Toast[] = [];
const listeners = new Set<() => void>();

function publish(next: readonly Toast[]) {
  toasts = next;
  for (const l of listeners) l();
}

/** Posts a toast: the three newest already listed stay, the new one is appended. Gives its id. */
export function showToast(toast: Omit<Toast, "id">): number {
  const t: Toast = { ...toast, id: nextId++ };
  publish([...toasts.slice(-(MAX_TOASTS - 1)), t]);
  if (t.kind !== "bad") setTimeout(() => dismissToast(t.id), TOAST_MS);
  return t.id;
}

/** Removes a toast. */
export function dismissToast(id: number): void {
  if (toasts.some((t) => t.id === id)) publish(toasts.filter((t) => t.id !== id));
}

/** Posts the "bad" toast of a failed action. */
export function showError(error: unknown): number {
  return showToast({ kind: "bad", title: translate("err.title"), error });
}

function subscribe(l: () => void) {
  listeners.add(l);
  return () => listeners.delete(l);
}

/** The current toasts. */
export function useToasts(): readonly Toast[] {
  return useSyncExternalStore(subscribe, () => toasts);
}

/** Draws the toast list; nothing while it is empty. */
export function ToastStack() {
  const list = useToasts();
  if (list.length === 0) return null;
  return (
    <div className="toasts" aria-live="polite">
      {list.map((t) => (
        <div key={t.id} className={`toast ${t.kind}`} role={t.kind === "bad" ? "alert" : "status"} data-toast={t.kind}>
          <div className="toast-head">
            <b>{t.title}</b>
            <button
              type="button"
              className="ibtn tx"
              aria-label={translate("act.dismiss")}
              title={translate("act.dismiss")}
              onClick={() => dismissToast(t.id)}
            >
              <Icon name="close" small />
            </button>
          </div>
          {t.body ? <p>{t.body}</p> : null}
          {t.error !== undefined ? (
            <p className="mt2" dir={errorTextIsMessage(t.error) ? "auto" : undefined}>
              {errorText(t.error)}
            </p>
          ) : null}
        </div>
      ))}
    </div>
  );
}
