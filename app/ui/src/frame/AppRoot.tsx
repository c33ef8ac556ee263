// The page root: waits for the settings and the language, then shows the
// first-run screen or the main frame (title bar, rail, one screen, bottom bar).
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { Suspense, useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { queries, saveSettings } from "../api/cache";
import { loadLanguage } from "../i18n";
import { watchDragRegions } from "../shell";
import { BottomBar } from "./BottomBar";
import { applyLooks, documentShows, showLanguage } from "./documentSettings";
import { LazyScreen, loadAllScreens, ScreenLoadFailure } from "./lazyScreens";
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
  const settings = useQuery(queries.settings);
  const s = settings.data;
  // Ready at once when the document was prepared for these settings before the first render.
  const [ready, setReady] = useState(() => s !== undefined && documentShows(s));
  // Bumped after each language change so every text is looked up again.
  const [, setLanguageRound] = useState(0);
  const round = useRef(0);

  useEffect(() => watchDragRegions(document), []);

  // The content area scrolls by itself and stays while screens change: each
  // screen opens at its top, not where the one before was left.
  const content = useRef<HTMLElement>(null);
  useLayoutEffect(() => {
    if (content.current) content.current.scrollTop = 0;
  }, [screen]);

  useEffect(() => {
    if (!s) return;
    const mine = ++round.current;
    if (documentShows(s)) {
      setReady(true);
      return;
    }
    applyLooks(s);
    loadLanguage(s.language).then((code) => {
      if (mine !== round.current) return;
      showLanguage(code);
      setReady(true);
      setLanguageRound(mine);
    });
  }, [s?.language, s?.theme, s?.lowSpec]); // eslint-disable-line react-hooks/exhaustive-deps

  // The other screens load once the first real frame is drawn.
  useEffect(() => {
    if (ready) loadAllScreens();
  }, [ready]);

  const onLanguage = useCallback(
    async (value: string) => {
      const mine = ++round.current;
      const code = await loadLanguage(value);
      if (mine === round.current) {
        showLanguage(code);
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
            <ScreenSlot>
              <LazyScreen id="first" props={{ done: finishFirstRun }} />
            </ScreenSlot>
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
            <ScreenSlot key={screen}>{renderScreen(screen, setBusy, onLanguage)}</ScreenSlot>
          </main>
          <BottomBar busy={busy} />
        </div>
      </PrepareProvider>
      <ToastStack />
    </>
  );
}

/** Where a screen goes: empty while its script loads, an error panel when it cannot be loaded. */
function ScreenSlot({ children }: { children: ReactNode }) {
  return (
    <ScreenLoadFailure>
      <Suspense fallback={null}>{children}</Suspense>
    </ScreenLoadFailure>
  );
}

function renderScreen(id: ScreenId, onBusy: (t: string | null) => void, onLanguage: (v: string) => void) {
  switch (id) {
    case "worlds":
      return <LazyScreen id="worlds" props={{ onBusy }} />;
    case "settings":
      return <LazyScreen id="settings" props={{ onLanguage }} />;
    default:
      return <LazyScreen id={id} props={{}} />;
  }
}
