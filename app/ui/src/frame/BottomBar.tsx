// The bar under the content: the game box, the status line, the report button and Play.
import { useQuery } from "@tanstack/react-query";
import { api } from "../api/api";
import { queries } from "../api/cache";
import { translate } from "../i18n";
import { GameBox, managedInstall } from "./GameBox";
import { ReportDialog } from "./ReportDialog";
import { showError } from "./toasts";

export function BottomBar({ busy }: { busy: string | null }) {
  const detect = useQuery(queries.detect);
  const { channel, install } = managedInstall(detect.data);
  const official = !!install?.official;
  const status = busy ?? translate(detect.data?.gameRunning ? "bar.running" : "bar.ready");

  const play = () => (official ? api.openGame(channel) : api.openStore(channel)).catch(showError);

  return (
    <footer className="bar">
      <GameBox />
      <div className="prog" aria-live="polite">
        <span className="ellip">{status}</span>
      </div>
      <ReportDialog big />
      <button
        type="button"
        className="play"
        data-play
        disabled={!detect.data}
        title={official ? translate("game.experimentalTip") : undefined}
        onClick={play}
      >
        {official ? (
          <>
            <span>{translate("bar.play")}</span>
            <span className="exp">{translate("game.experimental")}</span>
          </>
        ) : (
          <span>{translate("bar.getMinecraft")}</span>
        )}
      </button>
    </footer>
  );
}
