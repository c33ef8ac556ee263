// The game summary at the start of the bottom bar.
import { useQuery } from "@tanstack/react-query";
import { queries } from "../api/cache";
import type { DetectResult, Install } from "../api/records";
import { translate } from "../i18n";
import { Icon } from "./Icon";

/** The managed channel of a detection and its install, if any. */
export function managedInstall(d: DetectResult | undefined): { channel: "release" | "preview"; install?: Install } {
  const channel = d?.channel ?? "release";
  return { channel, install: d?.detection?.installs?.find((i) => i.channel === channel) };
}

export function GameBox() {
  const detect = useQuery(queries.detect);
  const { channel, install } = managedInstall(detect.data);
  let line: string;
  let warn = false;
  if (detect.isPending) line = translate("game.checking");
  else if (install && install.official) line = translate("game.store", { version: install.gameVersion });
  else if (install) {
    line = translate("game.notStore", { version: install.gameVersion });
    warn = true;
  } else line = translate("game.none");

  return (
    <div className="gamebox" data-gamebox>
      <span className="gi">
        <Icon name="cube" />
      </span>
      <span className="gtx">
        <b className="ellip">{translate(channel === "preview" ? "game.titlePreview" : "game.title")}</b>
        <span className={warn ? "gl ellip warn" : "gl ellip"}>{line}</span>
      </span>
    </div>
  );
}
