// Serves the built page (`pageDir`) the way the desktop shell does: a path not
// found falls back to the entry document, and HTML documents carry the
// shell's content-security policy as a response header.
import { createHash } from "node:crypto";
import { readdirSync, readFileSync, statSync } from "node:fs";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { extname, join } from "node:path";
import { uiTestsPath } from "../tests/build-dir";

/** Where `npm run test:browser` builds the page: the build folder's, never the source tree. */
export const pageDir = (): string => uiTestsPath("page");

const MIME: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".png": "image/png",
};

/** The policy the shell sends, with one hash per script file of the build. */
export function contentSecurityPolicy(scriptHashes: string[]): string {
  return [
    "default-src 'self'",
    ["script-src 'self'", ...scriptHashes].join(" "),
    "img-src 'self' data: https: orvb-file:",
    "style-src 'self'",
    "font-src 'self'",
    "connect-src orvb-ipc:",
    "object-src 'none'",
    "base-uri 'none'",
    "form-action 'none'",
    "frame-src 'none'",
    "frame-ancestors 'none'",
  ].join("; ");
}

function loadTable(dist: string): Map<string, Buffer> {
  const table = new Map<string, Buffer>();
  const walk = (dir: string, prefix: string) => {
    for (const name of readdirSync(dir)) {
      const full = join(dir, name);
      if (statSync(full).isDirectory()) walk(full, `${prefix}/${name}`);
      else table.set(`${prefix}/${name}`, readFileSync(full));
    }
  };
  walk(dist, "");
  return table;
}

/** The shell's lookup: as is, with ".html", with "/index.html", else the entry document. */
function lookup(table: Map<string, Buffer>, rawPath: string): string {
  let path = rawPath.endsWith("/") ? rawPath.slice(0, -1) : rawPath;
  path = decodeURIComponent(path);
  if (path === "") path = "/index.html";
  for (const candidate of [path, `${path}.html`, `${path}/index.html`]) if (table.has(candidate)) return candidate;
  return "/index.html";
}

export interface PageServer {
  origin: string;
  csp: string;
  close(): Promise<void>;
}

/** Starts the server on 127.0.0.1 with a free port. */
export async function startPageServer(dist = pageDir()): Promise<PageServer> {
  const table = loadTable(dist);
  const hashes = [...table.entries()]
    .filter(([p]) => p.endsWith(".js"))
    .map(([, body]) => `'sha256-${createHash("sha256").update(body).digest("base64")}'`);
  const csp = contentSecurityPolicy(hashes);
  const server: Server = createServer((req, res) => {
    const url = new URL(req.url ?? "/", "http://127.0.0.1");
    const path = lookup(table, url.pathname);
    const type = MIME[extname(path)] ?? "application/octet-stream";
    const headers: Record<string, string> = { "Content-Type": type, "Cache-Control": "no-store" };
    if (path.endsWith(".html")) headers["Content-Security-Policy"] = csp;
    res.writeHead(200, headers);
    res.end(table.get(path));
  });
  await new Promise<void>((ok) => server.listen(0, "127.0.0.1", ok));
  const { port } = server.address() as AddressInfo;
  return {
    origin: `http://127.0.0.1:${port}`,
    csp,
    close: () => new Promise<void>((ok) => server.close(() => ok())),
  };
}
