// One channel's card on the game screen: version, update state, source, and
// the play and Store buttons.
import { useQuery } from "@tanstack/react-query";
import { api } from "../../api/api";
import { queries } from "../../api/cache";
import type { Channel, Install } from "../../api/records";
import { Icon, showError } from "../../frame";
import { translate } from "../../i18n";
import { gapAbove } from "../common/styleRef";

export interface ChannelCardProps {
  channel: Channel;
  install?: Install;
  /** This is the channel the application manages. */
  active: boolean;
  choose: () => void;
}

export function ChannelCard({ channel, install, active, choose }: ChannelCardProps) {
  return (
    <div className={active ? "panel chcard on" : "panel chcard"} data-channel={channel}>
      <div className="between">
        <div>
          <h3>{translate(`game.ch.${channel}`)}</h3>
          <p className="mt2">{translate(`game.chSub.${channel}`)}</p>
        </div>
        {active ? (
          <span className="pill ok">{translate("game.managing")}</span>
        ) : install ? (
          <button type="button" className="btn sm" data-pick-channel={channel} onClick={choose}>
            {translate("game.manage")}
          </button>
        ) : null}
      </div>
      {install ? <Installed channel={channel} install={install} /> : <NotInstalled channel={channel} />}
    </div>
  );
}

function Installed({ channel, install }: { channel: Channel; install: Install }) {
  const versions = useQuery(queries.versions);
  const entry = versions.data?.find((v) => v.channel === channel);
  const updateAvailable = !!entry?.updateAvailable;
  const official = install.official;

  return (
    <>
      <div ref={gapAbove} className="kv sm">
        <span className="lbl">{translate("set.version")}</span>
        <span className="row">
          <b>{entry?.installed ?? install.gameVersion}</b>
          {updateAvailable ? (
            <span className="pill warn" data-update-badge>
              {translate("game.updateTo", { v: entry?.latest ?? "" })}
            </span>
          ) : entry?.latest ? (
            <span className="pill ok" data-update-badge>
              {translate("game.upToDate")}
            </span>
          ) : null}
        </span>
        <span className="lbl">{translate("set.source")}</span>
        <span className="row">
          {official ? (
            <span className="pill ok">{translate("set.sourceStore")}</span>
          ) : (
            <span className="pill warn">{translate("game.unofficial")}</span>
          )}
        </span>
      </div>
      {!official ? (
        <p ref={gapAbove} className="note">
          {translate("game.unofficialNote")}
        </p>
      ) : null}
      <div ref={gapAbove} className="row">
        {official ? (
          <button
            type="button"
            className="btn pri"
            data-play-channel={channel}
            onClick={() => api.openGame(channel).catch(showError)}
          >
            {translate("bar.play")}
            <span className="tag">{translate("game.experimental")}</span>
          </button>
        ) : null}
        {official && updateAvailable ? (
          <button type="button" className="btn" data-open-updates={channel} onClick={() => api.openUpdates().catch(showError)}>
            <Icon name="external" />
            {translate("game.updateStore")}
          </button>
        ) : null}
        {!official ? (
          <button type="button" className="btn" data-get={channel} onClick={() => api.openStore(channel).catch(showError)}>
            <Icon name="external" />
            {translate("game.getStore")}
          </button>
        ) : null}
      </div>
    </>
  );
}

function NotInstalled({ channel }: { channel: Channel }) {
  return (
    <>
      <p ref={gapAbove} className="mt2">
        {translate(`game.notInstalled.${channel}`)}
      </p>
      <div ref={gapAbove} className="row">
        <button type="button" className="btn pri" data-get={channel} onClick={() => api.openStore(channel).catch(showError)}>
          <Icon name="external" />
          {translate("game.getStore")}
        </button>
      </div>
    </>
  );
}
