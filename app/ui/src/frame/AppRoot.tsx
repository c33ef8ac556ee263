// The page root: waits for the settings and the language, then shows the
// first-run screen or the main frame (title bar, rail, one screen, bottom bar).
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { queries, saveSettings } from "../api/cache";
import { applyLanguage, loadLanguage, translate } from "../i18n";
import {
  AboutScreen,
  DiscoverScreen,
  DoctorScreen,
  FirstRunScreen,
  GameScreen,
  LibraryScreen,
  ServersScreen,
  SettingsScreen,
  WorldsScreen,
} from "../screens";
import { watchDragRegions } from "../shell";
import { BottomBar } from "./BottomBar";
import { NavigationRail } from "./NavigationRail";
import { PrepareProvider } from "./PrepareProvider";
import { startScreen, type ScreenId } from "./screens";
import { TitleBar } from "./TitleBar";
import { ToastStack } from "./toasts";

const ignore = () => undefined;

export function AppRoot() {
  const qc = useQueryClient();
  const [screen, setScreen] = useState<ScreenId>(() => startScreen(window.location.search));
  const [busy, setBusy] = useState<string | null>(null);
  const [ready, setReady] = useState(false);
  // Bumped after each language change so every text is looked up again.
  const [, setLanguageRound] = useState(0);
  const round = useRef(0);
  const settings = useQuery(queries.settings);
  const s = settings.data;

  useEffect(() => watchDragRegions(document), []);

  // The content area scrolls by itself and stays while screens change: each
  // screen opens at its top, not where the one before was left.
  const content = useRef<HTMLElement>(null);
  useLayoutEffect(() => {
    if (content.current) content.current.scrollTop = 0;
  }, [screen]);

  useEffect(() => {
    if (!s) return;
    const root = document.documentElement;
    root.setAttribute("data-theme", s.theme);
    root.setAttribute("data-lowspec", s.lowSpec ? "1" : "0");
    const mine = ++round.current;
    loadLanguage(s.language).then((code) => {
      if (mine !== round.current) return;
      applyLanguage(code);
      document.title = translate("app.name");
      setReady(true);
      setLanguageRound(mine);
    });
  }, [s?.language, s?.theme, s?.lowSpec]); // eslint-disable-line react-hooks/exhaustive-deps

  const onLanguage = useCallback(
    async (value: string) => {
      const mine = ++round.current;
      const code = await loadLanguage(value);
      if (mine === round.current) {
        applyLanguage(code);
        document.title = translate("app.name");
        setLanguageRound(mine);
      }
      saveSettings(qc, { language: value }).catch(ignore);
    },
    [qc],
  );

  const finishFirstRun = useCallback(() => {
    saveSettings(qc, { firstRunDone: true }).catch(ignore);
  }, [qc]);

  if (!s || !ready) return <div className="win solo" />;

  if (!s.firstRunDone) {
    return (
      <>
        <div className="win solo">
          <TitleBar />
          <main className="content">
            <FirstRunScreen done={finishFirstRun} />
          </main>
        </div>
        <ToastStack />
      </>
    );
  }

  return (
    <>
      <PrepareProvider onBusy={setBusy}>
        <div className="win">
          <TitleBar />
          <NavigationRail cur={screen} go={setScreen} />
          <main ref={content} className="content">
            {renderScreen(screen, setBusy, onLanguage)}
          </main>
          <BottomBar busy={busy} />
        </div>
      </PrepareProvider>
      <ToastStack />
    </>
  );
}

function renderScreen(id: ScreenId, onBusy: (t: string | null) => void, onLanguage: (v: string) => void) {
  switch (id) {
    case "game":
      return <GameScreen />;
    case "library":
      return <LibraryScreen />;
    case "discover":
      return <DiscoverScreen />;
    case "worlds":
      return <WorldsScreen onBusy={onBusy} />;
    case "servers":
      return <ServersScreen />;
    case "doctor":
      return <DoctorScreen />;
    case "settings":
      return <SettingsScreen onLanguage={onLanguage} />;
    case "about":
      return <AboutScreen />;
  }
}
