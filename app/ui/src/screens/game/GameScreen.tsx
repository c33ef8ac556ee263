// The game screen: one card per channel, the choice of the managed channel,
// and the profiles of that channel.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import { chooseChannel, lookForGameAgain, queries } from "../../api/cache";
import type { Channel } from "../../api/records";
import { ErrorPanel, Icon, Spinner } from "../../frame";
import { translate } from "../../i18n";
import { gapAbove } from "../common/styleRef";
import { ChannelCard } from "./ChannelCard";
import { ProfilesPanel } from "./ProfilesPanel";
import { CHANNELS } from "./profileName";

export function GameScreen() {
  const qc = useQueryClient();
  const detect = useQuery(queries.detect);
  const settings = useQuery(queries.settings);
  const [rechecking, setRechecking] = useState(false);
  const managed: Channel = settings.data?.channel ?? "release";
  const installs = detect.data?.detection?.installs ?? [];

  const lookAgain = () => {
    setRechecking(true);
    void lookForGameAgain(qc).finally(() => setRechecking(false));
  };

  return (
    <section data-screen="game">
      <div className="between">
        <div>
          <h1>{translate("game.screen")}</h1>
          <p className="sub">{translate("game.screenSub")}</p>
        </div>
        <button type="button" className="btn sm" data-recheck onClick={lookAgain}>
          <Icon name="refresh" />
          {translate("set.recheck")}
        </button>
      </div>

      {detect.isPending || rechecking ? <Spinner /> : null}
      {detect.isError ? <ErrorPanel error={detect.error} onRetry={() => void detect.refetch()} /> : null}

      {detect.data ? (
        <div ref={gapAbove} className="two-eq">
          {CHANNELS.map((ch) => (
            <ChannelCard
              key={ch}
              channel={ch}
              install={installs.find((i) => i.channel === ch)}
              active={ch === managed}
              choose={() => void chooseChannel(qc, ch)}
            />
          ))}
        </div>
      ) : null}

      <p ref={gapAbove} className="note">
        {translate("game.versionsNote")}
      </p>

      {detect.data?.places?.packsRoot ? <ProfilesPanel /> : null}
    </section>
  );
}
