// The records the back end answers with, as the page reads them. Integers
// beyond 2^53 (world seeds, server totals) arrive as bigint.

export type Channel = "release" | "preview";
export type Theme = "dark" | "light";
export type ReportsMode = "off" | "ask" | "always";

export interface Settings {
  theme: Theme;
  language: string;
  firstRunDone: boolean;
  channel: Channel;
  lowSpec: boolean;
  reports: ReportsMode;
  autoUpdate: boolean;
}

export interface AppInfo {
  productName: string;
  version: string;
  dataDir: string;
}

export interface ManifestVersion {
  parts: number[];
  pre: string | null;
}

export interface Install {
  channel: Channel;
  gameVersion: string;
  packageFullName: string;
  engine: number[];
  signatureKind: string;
  official: boolean;
  [key: string]: unknown;
}

export interface DataRoot {
  channel: Channel;
  root: string;
  [key: string]: unknown;
}

export interface Detection {
  installs: Install[];
  data: DataRoot[];
  [key: string]: unknown;
}

export interface Places {
  packsRoot: string | null;
  worldsDir: string | null;
}

export interface DetectResult {
  detection: Detection;
  places: Places;
  gameRunning: boolean;
  channel: Channel;
}

export type PackKind = "resources" | "behavior" | "skinPack" | "worldTemplate" | "unknown";

export interface PackRow {
  dir: string;
  folder: string;
  location: string;
  kind: PackKind;
  development: boolean;
  uuid: string;
  version: ManifestVersion;
  name: string;
  description: string;
  minEngine: ManifestVersion | null;
  hasScript: boolean;
  experimental: boolean;
  icon: string | null;
  broken: string | null;
  managed: string | null;
}

export interface PackSummary {
  name: string;
  uuid: string;
  version: string;
  kind: PackKind;
  minEngine: string | null;
  hasScript: boolean;
  experimental: boolean;
  installedVersion: string | null;
}

export interface Issue {
  level: "info" | "warn" | "error";
  code: string;
  pack: string | null;
  vars: Record<string, string>;
}

export interface CheckReport {
  fileName: string;
  archiveKind: string;
  packs: PackSummary[];
  worlds: string[];
  issues: Issue[];
  installable: boolean;
  repackAs: string | null;
}

export interface PackageCheck {
  path: string;
  report: CheckReport;
  canInstall: boolean;
  gameRunning: boolean;
  title: string | null;
  source: string;
}

export interface InstalledItem {
  kind: string;
  name: string;
  uuid: string;
  version: string;
  location: string;
  folder: string;
  path: string;
  replaced: boolean;
}

export interface InstallResult {
  check: CheckReport;
  items: InstalledItem[];
}

export interface WorldInfo {
  id: string;
  dir: string;
  name: string;
  icon: string | null;
  gameType: number | null;
  seed: number | bigint | null;
  lastPlayed: number | null;
  version: string | null;
  size: number;
  experiments: boolean;
  broken: string | null;
}

export interface BackupInfo {
  path: string;
  file: string;
  size: number;
  modified: number;
}

export interface WorldsList {
  dir: string | null;
  worlds: WorldInfo[];
  backups: BackupInfo[];
}

export interface ServerRow {
  id: string;
  title: string;
  host: string;
  port: number;
  version: string | null;
  thumb: string | null;
  url: string;
}

export interface ServersPage {
  total: number | bigint;
  rows: ServerRow[];
}

export interface ServerPing {
  motd: string;
  latencyMs: number;
  online: number | null;
  max: number | null;
  version: string;
  [key: string]: unknown;
}

export interface VersionsCheck {
  channel: Channel;
  installed: string;
  latest: string | null;
  updateAvailable: boolean;
}

export interface ProfileRow {
  id: string;
  name: string;
  created: string;
  active: boolean;
  packs: number;
  worlds: number;
  bytes: number;
}

export interface ProfilesList {
  channel: Channel;
  profiles: ProfileRow[];
  gameRunning: boolean;
}

export interface Profile {
  id: string;
  name: string;
  created: string;
}

export type Severity = "error" | "warn" | "info";

export interface Finding {
  id: string;
  severity: Severity;
  params: Record<string, string>;
  fix: "openStore" | "openUpdates" | "uninstallPack" | "openFolder" | "searchHub" | null;
}

export interface Pending {
  id: string;
  created: string;
  payload: { kind: string; signature?: string; [key: string]: unknown };
}

export type ReportSendResult = Record<string, unknown>;

export type Compat = "ok" | "newer" | "experimental" | "unknown";

/** A catalogue item, under the catalogue's own keys; only the members the page reads are named. */
export interface HubItem {
  id: string;
  sub: string;
  title: string;
  url: string;
  source_url: string | null;
  thumb: string | null;
  action: string | null;
  data: unknown;
  installable: boolean;
  files_count: number;
  compat?: Compat;
  [key: string]: unknown;
}

export interface HubSearch {
  query: string;
  total: number;
  page: number;
  limit: number;
  took_ms: number;
  match: unknown;
  hits: HubItem[];
}

export interface RawSearch {
  total: number;
  hits: HubItem[];
  [key: string]: unknown;
}

export type UpdateState = "upToDate" | "available" | "notYet" | "paused" | "noReleases" | "error";

export interface AppUpdateStatus {
  state: UpdateState;
  current: string;
  latest: string | null;
  rollout: number | null;
  bucket: number;
  notes: string | null;
  error: string | null;
}

/** A version as people read it: "1.20.3", "1.21.0-beta"; empty when absent. */
export function versionText(v: ManifestVersion | null | undefined): string {
  if (!v) return "";
  const base = v.parts.join(".");
  return v.pre ? `${base}-${v.pre}` : base;
}
