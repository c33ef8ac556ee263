// The screens are scripts of their own, loaded on demand: the page parses the
// code of the screen it opens on before its first frame, and the others load
// in the background once that frame is drawn, so switching stays immediate.
import { Component, use, type ComponentProps, type ComponentType, type ReactNode } from "react";
import { toErrorRecord } from "../api/errors";
import { ErrorPanel } from "./ErrorPanel";

const loaders = {
  game: () => import("../screens/game/GameScreen").then((m) => m.GameScreen),
  library: () => import("../screens/library/LibraryScreen").then((m) => m.LibraryScreen),
  discover: () => import("../screens/discover/DiscoverScreen").then((m) => m.DiscoverScreen),
  worlds: () => import("../screens/worlds/WorldsScreen").then((m) => m.WorldsScreen),
  servers: () => import("../screens/servers/ServersScreen").then((m) => m.ServersScreen),
  doctor: () => import("../screens/doctor/DoctorScreen").then((m) => m.DoctorScreen),
  settings: () => import("../screens/settings/SettingsScreen").then((m) => m.SettingsScreen),
  about: () => import("../screens/about/AboutScreen").then((m) => m.AboutScreen),
  first: () => import("../screens/first/FirstRunScreen").then((m) => m.FirstRunScreen),
};

/** The rail's screens and the first-run screen. */
export type LazyScreenId = keyof typeof loaders;
type Loaded = { [K in LazyScreenId]: Awaited<ReturnType<(typeof loaders)[K]>> };

/** A screen's script that could not be loaded. */
class ScreenLoadError extends Error {
  constructor(cause: unknown) {
    super(String(cause), { cause });
  }
}

const loaded = new Map<LazyScreenId, ComponentType<never>>();
// One load per screen; a failed one stays failed (so the screen shows the
// failure, not an endless wait) until the failure's retry button forgets it.
const loading = new Map<LazyScreenId, Promise<ComponentType<never>>>();
const failed = new Set<LazyScreenId>();

/** Loads a screen's script once. */
export function loadScreen(id: LazyScreenId): Promise<unknown> {
  let pending = loading.get(id);
  if (!pending) {
    pending = (loaders[id]() as Promise<ComponentType<never>>).then(
      (screen) => {
        loaded.set(id, screen);
        return screen;
      },
      (error: unknown) => {
        failed.add(id);
        throw new ScreenLoadError(error);
      },
    );
    loading.set(id, pending);
  }
  return pending;
}

/** Forgets the loads that failed, so the screens load again when next shown. */
function forgetFailedLoads(): void {
  for (const id of failed) loading.delete(id);
  failed.clear();
}

/** Loads every screen not loaded yet; a failure shows when its screen is opened. */
export function loadAllScreens(): void {
  for (const id of Object.keys(loaders) as LazyScreenId[]) loadScreen(id).catch(() => undefined);
}

/** One screen with its props; it waits (suspends) while its script loads. */
export function LazyScreen<K extends LazyScreenId>({ id, props }: { id: K; props: ComponentProps<Loaded[K]> }) {
  const Screen = (loaded.get(id) ?? use(loadScreen(id))) as ComponentType<object>;
  return <Screen {...(props as object)} />;
}

/** Shows a screen whose script could not be loaded as a failure with a retry button; other errors pass on. */
export class ScreenLoadFailure extends Component<{ children: ReactNode }, { failed: boolean; error: unknown }> {
  state = { failed: false, error: undefined as unknown };

  static getDerivedStateFromError(error: unknown) {
    return { failed: true, error };
  }

  render() {
    if (!this.state.failed) return this.props.children;
    if (!(this.state.error instanceof ScreenLoadError)) throw this.state.error;
    return (
      <ErrorPanel
        error={toErrorRecord(this.state.error)}
        onRetry={() => {
          forgetFailedLoads();
          this.setState({ failed: false, error: undefined });
        }}
      />
    );
  }
}
