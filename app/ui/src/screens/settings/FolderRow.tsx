// One label / path pair of a settings panel, with a button that opens the folder.
import { api } from "../../api/api";
import { Icon } from "../../frame";
import { translate } from "../../i18n";

const ignore = () => undefined;

export interface FolderRowProps {
  label: string;
  path: string | null | undefined;
  /** The folder kind `open_folder` knows it by. */
  kind: string;
}

/** Label, then the path (or "Not found") and, with a path, the open-folder button; its failure is ignored. */
export function FolderRow({ label, path, kind }: FolderRowProps) {
  return (
    <>
      <span className="lbl">{label}</span>
      <span className="row nw" data-folder={kind}>
        {path ? (
          <>
            <span className="mono ellip selectable grow" title={path}>
              {path}
            </span>
            <button
              type="button"
              className="ibtn"
              title={translate("act.openFolder")}
              aria-label={translate("act.openFolder")}
              onClick={() => api.openFolder(kind).catch(ignore)}
            >
              <Icon name="folder" />
            </button>
          </>
        ) : (
          <span className="mt2">{translate("set.notFound")}</span>
        )}
      </span>
    </>
  );
}
