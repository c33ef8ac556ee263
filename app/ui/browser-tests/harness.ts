// Drives Debian's Chromium (never a downloaded browser) against the built page
// with the recording stand-in bridge. Every console error, page error and
// content-security violation is collected; `expectClean` fails on any.
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";
import { expect } from "vitest";
import type { StubCall } from "../src/shell/stub";
import { uiTestsPath } from "../tests/build-dir";
import { startPageServer, type PageServer } from "./server";

const CHROMIUM = process.env.ORVB_CHROMIUM ?? "/usr/bin/chromium";

/** Where a screenshot named `name` goes: the build folder's, never the source tree. */
export const screenshotPath = (name: string): string => uiTestsPath("screenshots", name);

export interface Fixture {
  settings?: Record<string, unknown>;
  appInfo?: Record<string, unknown>;
  detect?: Record<string, unknown> | null;
  /** Further replies by command name (plain data). */
  replies?: Record<string, unknown>;
  failures?: Record<string, unknown>;
  delays?: Record<string, number>;
  hold?: string[];
  /** The settings go with the page, as the desktop shell hands them over (else only `get_settings` answers them). */
  handOver?: boolean;
}

/** What the page looked like when it first put something into its root element. */
export interface FirstFrame {
  className: string;
  /** How many elements it held: none for the empty frame. */
  children: number;
  theme: string | null;
  title: string;
  /** The scripts fetched by then, by file name. */
  scripts: string[];
}

export const defaultSettings = {
  theme: "dark",
  language: "en",
  firstRunDone: true,
  channel: "release",
  lowSpec: false,
  reports: "ask",
  autoUpdate: true,
};

export const officialDetect = {
  detection: {
    installs: [
      {
        channel: "release",
        gameVersion: "1.21.50.7",
        packageFullName: "Microsoft.MinecraftUWP_1.21.5007.0_x64__8wekyb3d8bbwe",
        engine: [1, 21, 50],
        signatureKind: "Store",
        official: true,
      },
    ],
    data: [{ channel: "release", root: "C:/Users/u/AppData/Roaming/Minecraft Bedrock" }],
  },
  places: { packsRoot: "C:/x/packs", worldsDir: "C:/x/minecraftWorlds" },
  gameRunning: false,
  channel: "release",
};

export interface Session {
  page: Page;
  context: BrowserContext;
  problems: string[];
  /** The calls the page made through the bridge, in order. */
  calls(): Promise<StubCall[]>;
  /** Calls of one command. */
  callsOf(cmd: string): Promise<StubCall[]>;
  /** The page's first frame, once it has drawn one. */
  firstFrame(): Promise<FirstFrame>;
  close(): Promise<void>;
}

export class Harness {
  private browser?: Browser;
  private server?: PageServer;

  async start(): Promise<void> {
    this.server = await startPageServer();
    this.browser = await chromium.launch({
      executablePath: CHROMIUM,
      headless: true,
      args: [
        "--no-sandbox",
        "--disable-gpu",
        "--disable-quic",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
      ],
    });
  }

  async stop(): Promise<void> {
    await this.browser?.close();
    await this.server?.close();
  }

  get csp(): string {
    return this.server!.csp;
  }

  /** Opens the page with `fixture` as the stand-in bridge's replies; `query` is the address's query string. */
  async open(
    fixture: Fixture = {},
    opts: {
      query?: string;
      viewport?: { width: number; height: number };
      reducedMotion?: "reduce" | "no-preference";
      /** Installs a fake clock before the page loads (page.clock moves it). */
      clock?: boolean;
      /** Requests whose URL matches fail as a network error would. */
      blockChunks?: RegExp;
    } = {},
  ): Promise<Session> {
    const context = await this.browser!.newContext({
      viewport: opts.viewport ?? { width: 1180, height: 740 },
      reducedMotion: opts.reducedMotion ?? "no-preference",
      locale: "en-US",
    });
    if (opts.clock) await context.clock.install();
    const page = await context.newPage();
    if (opts.blockChunks) await page.route(opts.blockChunks, (route) => route.abort("failed"));
    const problems: string[] = [];
    page.on("console", (m) => {
      if (m.type() === "error") problems.push(`console ${m.type()}: ${m.text()}`);
    });
    page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
    await page.exposeFunction("__orvbCspViolation", (text: string) => problems.push(`CSP: ${text}`));
    await page.addInitScript(
      ({ fx, defaults, detect }) => {
        // The first element the page puts into its root, and the document at that moment.
        new MutationObserver((_, observer) => {
          const first = document.getElementById("root")?.firstElementChild;
          if (!first) return;
          observer.disconnect();
          (window as unknown as { __orvbFirstFrame: unknown }).__orvbFirstFrame = {
            className: first.className,
            children: first.childElementCount,
            theme: document.documentElement.getAttribute("data-theme"),
            title: document.title,
            scripts: performance.getEntriesByType("resource").map((e) => e.name.split("/").pop()!).filter((n) => n.endsWith(".js")),
          };
        }).observe(document, { childList: true, subtree: true });
        document.addEventListener("securitypolicyviolation", (e) => {
          (window as unknown as { __orvbCspViolation(t: string): void }).__orvbCspViolation(
            `${e.violatedDirective} ${e.blockedURI}`,
          );
        });
        let settings = { ...defaults, ...(fx.settings ?? {}) };
        window.__ORVB_STUB__ = {
          replies: {
            app_info: fx.appInfo ?? { productName: "orvanta Bedrock", version: "0.2.0", dataDir: "/home/u/.orvb" },
            get_settings: () => settings,
            set_settings: (args: Record<string, unknown>) => {
              settings = { ...settings, ...(args.patch as object) };
              return settings;
            },
            detect: fx.detect === undefined ? detect : fx.detect,
            ...(fx.replies ?? {}),
          },
          failures: fx.failures,
          delays: fx.delays,
          hold: fx.hold,
          settings: fx.handOver ? settings : undefined,
        };
      },
      { fx: fixture, defaults: defaultSettings, detect: officialDetect },
    );
    await page.goto(`${this.server!.origin}/${opts.query ?? ""}`);
    const calls = () => page.evaluate(() => window.__ORVB_STUB_BRIDGE__?.calls ?? []);
    return {
      page,
      context,
      problems,
      calls,
      callsOf: async (cmd) => (await calls()).filter((c) => c.cmd === cmd),
      firstFrame: async () => {
        await page.waitForFunction(() => "__orvbFirstFrame" in window);
        return page.evaluate(() => (window as unknown as { __orvbFirstFrame: FirstFrame }).__orvbFirstFrame);
      },
      close: () => context.close(),
    };
  }
}

/** Stops the installed fake clock's natural flow: from now on only page.clock moves time. */
export async function freezeClock(s: Session): Promise<void> {
  await s.page.clock.pauseAt(Date.now() + 5000);
}

/** Fails when the page logged an error, threw, or broke the content-security policy (but for the `allowed` ones). */
export function expectClean(s: Session, allowed: RegExp[] = []): void {
  expect(s.problems.filter((p) => !allowed.some((a) => a.test(p)))).toEqual([]);
}
