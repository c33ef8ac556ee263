// The settings screen: the stored settings, the application's update check and
// install, and what the application knows of the game and of its own folders.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useRef, useState } from "react";
import { api } from "../../api/api";
import { queries, redetect, saveSettings } from "../../api/cache";
import type { ReportsMode, Settings, Theme } from "../../api/records";
import { Icon, showError, showToast } from "../../frame";
import { languages, translate } from "../../i18n";
import { gapAbove } from "../common/styleRef";
import { FolderRow } from "./FolderRow";
import { updateStateText } from "./updateText";

export interface SettingsScreenProps {
  /** Changes the page's language: "auto" or a language code, stored as chosen. */
  onLanguage: (value: string) => void;
}

const THEMES: readonly Theme[] = ["dark", "light"];
const REPORTS: readonly ReportsMode[] = ["ask", "always", "off"];

const ignore = () => undefined;

export function SettingsScreen({ onLanguage }: SettingsScreenProps) {
  const qc = useQueryClient();
  const settings = useQuery(queries.settings);
  const s = settings.data;
  const theme = s?.theme ?? "dark";
  const language = s?.language ?? "auto";
  const reports = s?.reports ?? "ask";
  const autoUpdate = s?.autoUpdate ?? true;

  // Every control shows the stored value; a failed change leaves it as it was.
  const store = (patch: Partial<Settings>) => void saveSettings(qc, patch).catch(ignore);

  const chooseTheme = (t: Theme) => {
    document.documentElement.setAttribute("data-theme", t);
    store({ theme: t });
  };

  return (
    <section data-screen="settings">
      <h1>{translate("set.title")}</h1>

      <h2>{translate("set.appearance")}</h2>
      <div className="panel kv">
        <span className="lbl">{translate("set.theme")}</span>
        <span className="row" role="group">
          {THEMES.map((t) => (
            <button
              key={t}
              type="button"
              className={t === theme ? "chip on" : "chip"}
              aria-pressed={t === theme}
              data-theme-chip={t}
              onClick={() => chooseTheme(t)}
            >
              {translate(`set.${t}`)}
            </button>
          ))}
        </span>
        <label htmlFor="lang">{translate("set.language")}</label>
        <select id="lang" className="in" value={language} onChange={(e) => onLanguage(e.target.value)}>
          <option value="auto">{translate("set.auto")}</option>
          {languages.map((l) => (
            <option key={l.code} value={l.code}>
              {l.name}
            </option>
          ))}
        </select>
      </div>

      <h2>{translate("set.perf")}</h2>
      <div className="panel kv" data-set-perf>
        <label htmlFor="lowspec">{translate("set.lowSpec")}</label>
        <label className="row nw">
          <input
            id="lowspec"
            type="checkbox"
            data-lowspec-toggle
            checked={!!s?.lowSpec}
            onChange={(e) => store({ lowSpec: e.target.checked })}
          />
          <span className="mt2">{translate("set.lowSpecTip")}</span>
        </label>
        <label htmlFor="reports">{translate("set.reports")}</label>
        <select
          id="reports"
          className="in"
          data-reports
          value={reports}
          onChange={(e) => store({ reports: e.target.value as ReportsMode })}
        >
          {REPORTS.map((r) => (
            <option key={r} value={r}>
              {translate(`set.reports.${r}`)}
            </option>
          ))}
        </select>
        <span className="lbl">{translate("upd.title")}</span>
        <UpdateControls autoUpdate={autoUpdate} setAutoUpdate={(on) => store({ autoUpdate: on })} />
      </div>

      <MinecraftPanel />

      <h2>{translate("set.appFolder")}</h2>
      <AppFolderPanel />
    </section>
  );
}

/** The automatic-check box, "Check now" and the status line of the latest check. */
function UpdateControls({ autoUpdate, setAutoUpdate }: { autoUpdate: boolean; setAutoUpdate: (on: boolean) => void }) {
  const [status, setStatus] = useState<string | null>(null);
  // One check (and the install it may start) at a time: "Check now" waits for it.
  const [checking, setChecking] = useState(false);
  // Only the newest check may change the line: an older one answering late is ignored.
  const round = useRef(0);

  const check = async () => {
    const mine = ++round.current;
    const current = () => mine === round.current;
    setChecking(true);
    setStatus(translate("upd.checking"));
    try {
      const reply = await api.checkAppUpdate();
      if (!current()) return;
      const text = updateStateText(reply);
      setStatus(text);
      if (reply.state !== "available") return;
      showToast({ kind: "ok", title: text });
      // The back end verifies the download, starts the installer and ends the application.
      await api.installAppUpdate();
    } catch (e) {
      if (current()) setStatus(null);
      showError(e);
    } finally {
      setChecking(false);
    }
  };

  return (
    <span className="row">
      <label className="row nw">
        <input type="checkbox" data-auto-update checked={autoUpdate} onChange={(e) => setAutoUpdate(e.target.checked)} />
        <span>{translate("upd.auto")}</span>
      </label>
      <button type="button" className="btn sm" data-check-update disabled={checking} onClick={() => void check()}>
        {translate("upd.check")}
      </button>
      {status !== null ? (
        <span className="mt2" data-update-state>
          {status}
        </span>
      ) : null}
    </span>
  );
}

/** What was detected of the game of the managed channel, and its folders. */
function MinecraftPanel() {
  const qc = useQueryClient();
  const detect = useQuery(queries.detect);
  const [rechecking, setRechecking] = useState(false);
  const d = detect.data;
  const channel = d?.channel ?? "release";
  const install = d?.detection?.installs?.find((i) => i.channel === channel);
  const root = d?.detection?.data?.find((r) => r.channel === channel);

  const lookAgain = () => {
    setRechecking(true);
    redetect(qc)
      .catch(ignore)
      .finally(() => setRechecking(false));
  };

  return (
    <div data-set-minecraft>
      <div className="head-row">
        <h2>{translate("set.minecraft")}</h2>
        <button type="button" className="btn sm" data-recheck disabled={rechecking} onClick={lookAgain}>
          <Icon name="refresh" />
          {translate("set.recheck")}
        </button>
      </div>
      <div className="panel kv">
        <span className="lbl">{translate("set.version")}</span>
        <span data-game-version>{install ? install.gameVersion : translate("game.none")}</span>
        {install ? (
          <>
            <span className="lbl">{translate("set.package")}</span>
            <span className="mono ellip selectable" title={install.packageFullName}>
              {install.packageFullName}
            </span>
            <span className="lbl">{translate("set.source")}</span>
            <span className="row" data-game-source>
              {install.official ? (
                <span className="pill ok">{translate("set.sourceStore")}</span>
              ) : (
                <span className="pill warn">{translate("set.sourceOther", { kind: install.signatureKind || "?" })}</span>
              )}
            </span>
          </>
        ) : null}
        <FolderRow label={translate("set.dataFolder")} path={root?.root} kind="data" />
        <FolderRow label={translate("set.packsFolder")} path={d?.places?.packsRoot} kind="packs" />
        <FolderRow label={translate("set.worldsFolder")} path={d?.places?.worldsDir} kind="worlds" />
      </div>
      {install && !install.official ? (
        <p ref={gapAbove} className="note">
          {translate("first.notStore")}
        </p>
      ) : null}
    </div>
  );
}

/** The application's own data folder. */
function AppFolderPanel() {
  const info = useQuery(queries.appInfo);
  return (
    <div className="panel kv">
      <FolderRow label={translate("set.appFolder")} path={info.data?.dataDir} kind="app" />
    </div>
  );
}
