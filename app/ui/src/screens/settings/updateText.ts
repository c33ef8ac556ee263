// The words of the application-update check.
import type { AppUpdateStatus } from "../../api/records";
import { translate } from "../../i18n";

/** The status line for a check's reply; an absent latest version reads as empty. */
export function updateStateText(status: AppUpdateStatus): string {
  return translate(`upd.state.${status.state}`, { latest: status.latest ?? "", current: status.current ?? "" });
}
