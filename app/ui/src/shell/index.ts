// The page's only way to the desktop shell: commands, events, local-file URLs
// and the window operations. It uses the shell's injected `window.__ORVB__`, or,
// where there is none (a plain browser, tests), a recording stand-in.
import { isInteger, isSafeNumber, parse } from "lossless-json";
import type { OrvbBridge } from "./bridge";
import { createStubBridge, type StubBridge } from "./stub";

export type { OrvbBridge } from "./bridge";
export { createStubBridge } from "./stub";
export type { StubBridge, StubOptions, StubCall, StubReply } from "./stub";

let chosen: OrvbBridge | undefined;

/** The bridge in use: the shell's, a test's, or a recording stand-in made once. */
export function bridge(): OrvbBridge {
  if (chosen) return chosen;
  if (window.__ORVB__) {
    chosen = window.__ORVB__;
  } else {
    const stub: StubBridge = createStubBridge(window.__ORVB_STUB__);
    window.__ORVB_STUB_BRIDGE__ = stub;
    chosen = stub;
  }
  return chosen;
}

/** Uses `b` from now on (tests); undefined goes back to choosing on the next call. */
export function setBridge(b: OrvbBridge | undefined): void {
  chosen = b;
}

/** Integers that a double cannot hold exactly become bigint; every other number stays a number. */
function parseNumber(text: string): number | bigint {
  return isInteger(text) && !isSafeNumber(text) ? BigInt(text) : Number(text);
}

/** Reads a JSON reply; integers beyond 2^53 (world seeds) become bigint and keep every digit. */
export function parseReply(text: string): unknown {
  return parse(text, undefined, parseNumber);
}

/** Sends one command and gives back its parsed result; rejects with the bridge's rejection value unchanged. */
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return bridge()
    .invoke(cmd, args)
    .then((text) => parseReply(text) as T);
}

/** The settings the shell handed over with the page, parsed; none in a plain browser or when the text is not a JSON object. */
export function handedSettings<T extends object = Record<string, unknown>>(): T | undefined {
  const text = bridge().settings;
  if (typeof text !== "string") return undefined;
  try {
    const value = parseReply(text);
    return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as T) : undefined;
  } catch {
    return undefined;
  }
}

/** The URL of a local file for `<img src>`; nothing for an empty or absent path. */
export function iconUrl(path: string | null | undefined): string | undefined {
  if (!path) return undefined;
  return bridge().convertFileSrc(path);
}

/** Listens to a shell event; resolves to the function that stops listening. */
export function listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<() => void> {
  return bridge().listen(event, (json) => handler(parseReply(json) as T));
}

const MAIN = { label: "main" };

/** The window operations the page may ask of the shell, all for the window "main". */
export const appWindow = {
  minimize: (): Promise<unknown> => invoke("plugin:window|minimize", MAIN),
  toggleMaximize: (): Promise<unknown> => invoke("plugin:window|toggle_maximize", MAIN),
  close: (): Promise<unknown> => invoke("plugin:window|close", MAIN),
  startDragging: (): Promise<unknown> => invoke("plugin:window|start_dragging", MAIN),
  isMaximized: (): Promise<boolean> => invoke<boolean>("plugin:window|is_maximized", MAIN),
};

/** Attribute that marks the elements from which the window can be dragged. */
export const DRAG_ATTR = "data-drag-region";

/**
 * Handles a mouse press anywhere in the page: a primary-button press directly
 * on a drag region starts moving the window. The second press of a
 * double-click asks nothing, so a double-click never maximizes.
 */
export function handleDragPress(e: Pick<MouseEvent, "button" | "detail" | "target">): boolean {
  if (e.button !== 0 || e.detail > 1) return false;
  const target = e.target;
  if (!(target instanceof Element) || !target.hasAttribute(DRAG_ATTR)) return false;
  appWindow.startDragging().catch(() => undefined);
  return true;
}

/** Watches `doc` for presses on drag regions; gives back the function that stops watching. */
export function watchDragRegions(doc: Document = document): () => void {
  const onDown = (e: MouseEvent) => {
    if (handleDragPress(e)) e.preventDefault();
  };
  doc.addEventListener("mousedown", onDown);
  return () => doc.removeEventListener("mousedown", onDown);
}
