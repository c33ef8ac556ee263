// The page's query cache: which results it holds, for how long, and which
// commands make them stale. Screens read through these definitions and apply
// the writers and invalidations below after their commands.
import { infiniteQueryOptions, QueryClient, queryOptions } from "@tanstack/react-query";
import { handedSettings } from "../shell";
import { api } from "./api";
import type { DetectResult, HubItem, Settings } from "./records";

const MINUTE = 60_000;

/** Defaults for every query: no refetch on focus or reconnect, one retry after 1000 ms, stale at once, dropped 5 minutes after its last user left. */
export function createQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: {
        refetchOnWindowFocus: false,
        refetchOnReconnect: false,
        retry: 1,
        retryDelay: 1000,
        staleTime: 0,
        gcTime: 5 * MINUTE,
        // The page talks to its own back end, never to the network: never wait for "online".
        networkMode: "always",
      },
      mutations: { networkMode: "always", retry: 0 },
    },
  });
}

/** The query keys in use. */
export const queryKeys = {
  appInfo: ["appInfo"] as const,
  settings: ["settings"] as const,
  detect: ["detect"] as const,
  packs: ["packs"] as const,
  worlds: ["worlds"] as const,
  hub: (text: string, section: string, sort: string) => ["hub", text, section, sort] as const,
  servers: (page: number) => ["servers", page] as const,
  versions: ["versions"] as const,
  profiles: ["profiles"] as const,
  doctor: ["doctor"] as const,
  reportsPending: ["reportsPending"] as const,
};

/** Catalogue sections searched with compatibility labels; the others go through the general search. */
export const BEDROCK_SECTIONS = ["addons", "maps", "skinpacks", "seeds"] as const;
/** Hits per page of the Bedrock sections. */
export const BEDROCK_PAGE_SIZE = 30;

/** One page of catalogue hits as the discover screen pages through them. */
export interface HubPage {
  total: number;
  page: number;
  limit: number;
  hits: HubItem[];
}

/** The query definitions, with their stale times and retries. */
export const queries = {
  appInfo: queryOptions({ queryKey: queryKeys.appInfo, queryFn: () => api.appInfo(), staleTime: Infinity }),
  settings: queryOptions({ queryKey: queryKeys.settings, queryFn: () => api.getSettings(), staleTime: Infinity }),
  detect: queryOptions({ queryKey: queryKeys.detect, queryFn: () => api.detect(false), staleTime: Infinity }),
  packs: queryOptions({ queryKey: queryKeys.packs, queryFn: () => api.listPacks(), staleTime: 0 }),
  worlds: queryOptions({ queryKey: queryKeys.worlds, queryFn: () => api.worldsList(), staleTime: 0 }),
  servers: (page: number) =>
    queryOptions({ queryKey: queryKeys.servers(page), queryFn: () => api.serversList(page), staleTime: 10 * MINUTE }),
  versions: queryOptions({
    queryKey: queryKeys.versions,
    queryFn: () => api.versionsCheck(false),
    staleTime: 30 * MINUTE,
    retry: 1,
  }),
  profiles: queryOptions({ queryKey: queryKeys.profiles, queryFn: () => api.profilesList(), staleTime: 0, retry: 0 }),
  doctor: queryOptions({ queryKey: queryKeys.doctor, queryFn: () => api.doctorRun(), staleTime: 0 }),
  reportsPending: queryOptions({ queryKey: queryKeys.reportsPending, queryFn: () => api.reportsPending(), staleTime: 0 }),
  /** Catalogue search, page by page from 1; a next page exists while page × limit is below the total. */
  hub: (text: string, section: string, sort: string) =>
    infiniteQueryOptions({
      queryKey: queryKeys.hub(text, section, sort),
      initialPageParam: 1,
      queryFn: async ({ pageParam }): Promise<HubPage> => {
        if ((BEDROCK_SECTIONS as readonly string[]).includes(section)) {
          const r = await api.hubBedrock(text, section, sort, pageParam);
          return { total: Number(r.total), page: pageParam, limit: BEDROCK_PAGE_SIZE, hits: r.hits };
        }
        const r = await api.hubSearch(text, section, sort, pageParam);
        return { total: Number(r.total), page: r.page, limit: r.limit, hits: r.hits };
      },
      getNextPageParam: (last: HubPage) => (last.page * last.limit < last.total ? last.page + 1 : undefined),
      staleTime: 5 * MINUTE,
    }),
};

const ignore = () => undefined;

/** The settings the shell handed over with the page become the cached settings, as if `get_settings` had
 * answered them, so the settings query needs no round trip; gives them (none where the shell handed none). */
export function seedHandedSettings(qc: QueryClient): Settings | undefined {
  const settings = handedSettings<Settings>();
  if (settings) qc.setQueryData(queryKeys.settings, settings);
  return settings;
}

/** Stores a settings change; the reply becomes the cached settings (no fetch follows). Failures go to the caller. */
export async function saveSettings(qc: QueryClient, patch: Partial<Settings>): Promise<Settings> {
  const settings = await api.setSettings(patch);
  qc.setQueryData(queryKeys.settings, settings);
  return settings;
}

/** Detects the game afresh; the reply becomes the cached detection and the pack and world lists go stale. */
export async function redetect(qc: QueryClient): Promise<DetectResult> {
  const result = await api.detect(true);
  qc.setQueryData(queryKeys.detect, result);
  void qc.invalidateQueries({ queryKey: queryKeys.packs });
  void qc.invalidateQueries({ queryKey: queryKeys.worlds });
  return result;
}

function invalidate(qc: QueryClient, ...keys: ReadonlyArray<readonly unknown[]>): Promise<void> {
  return Promise.all(keys.map((queryKey) => qc.invalidateQueries({ queryKey }))).then(ignore);
}

/** After a successful install from the check dialog. */
export const afterInstall = (qc: QueryClient) => invalidate(qc, queryKeys.packs, queryKeys.worlds);
/** After a successful removal from the library. */
export const afterLibraryUninstall = (qc: QueryClient) => invalidate(qc, queryKeys.packs);
/** After a successful removal by a doctor fix. */
export const afterDoctorUninstall = (qc: QueryClient) => invalidate(qc, queryKeys.doctor, queryKeys.packs);
/** After a world backup, restore or delete, whether it worked or not. */
export const afterWorldAction = (qc: QueryClient) => invalidate(qc, queryKeys.worlds);
/** After sending or discarding a queued report, whether it worked or not. */
export const afterReportAction = (qc: QueryClient) => invalidate(qc, queryKeys.reportsPending);
/** The doctor's "check again": the diagnosis and the pack list are fetched anew. */
export const rerunDoctor = (qc: QueryClient) => invalidate(qc, queryKeys.doctor, queryKeys.packs);

/** After a successful profile create, switch or delete: detect again (failure ignored), then profiles, packs and worlds go stale. */
export async function afterProfileChange(qc: QueryClient): Promise<void> {
  await redetect(qc).catch(ignore);
  await invalidate(qc, queryKeys.profiles, queryKeys.packs, queryKeys.worlds);
}

/** Chooses the managed channel: store it, detect again and refresh the profiles; every failure is ignored. */
export async function chooseChannel(qc: QueryClient, channel: Settings["channel"]): Promise<void> {
  await saveSettings(qc, { channel }).catch(ignore);
  await redetect(qc).catch(ignore);
  await invalidate(qc, queryKeys.profiles);
}

/** The game screen's "look again": detect again (failure ignored) and, at the same time, the versions go stale. */
export async function lookForGameAgain(qc: QueryClient): Promise<void> {
  await Promise.all([redetect(qc).catch(ignore), invalidate(qc, queryKeys.versions)]);
}
