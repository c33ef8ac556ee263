// The check dialog shown before installing a package (to be built out; for now
// the file and a way out).
import { Dialog } from "../../frame/Dialog";
import type { PackageCheck } from "../../api/records";
import { translate } from "../../i18n";

export interface CheckDialogProps {
  check: PackageCheck;
  onClose: () => void;
}

export function CheckDialog({ check, onClose }: CheckDialogProps) {
  const r = check.report;
  const sub = check.title ?? r.packs[0]?.name ?? r.worlds[0] ?? r.fileName;
  return (
    <Dialog title={translate("chk.title")} sub={sub} labelId="chk-h" onClose={onClose} wide>
      <p className="mono ellip selectable" title={check.path}>
        {translate("chk.file", { file: r.fileName })}
      </p>
      <div className="foot">
        <button type="button" className="btn" onClick={onClose}>
          {translate("act.cancel")}
        </button>
      </div>
    </Dialog>
  );
}
