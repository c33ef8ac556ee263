// The object the desktop shell injects at document start as `window.__ORVB__`.
// Only this folder touches it; everything else in the page goes through ./index.

/** The shell's page-side interface, as the shell defines it. */
export interface OrvbBridge {
  /** Calls a command or a permitted shell operation; resolves with the JSON result as text,
   * rejects with the error record object or a plain text. */
  invoke(cmd: string, args?: Record<string, unknown>): Promise<string>;
  /** Registers a listener; the payload arrives as JSON text. Resolves to the unlisten function. */
  listen(event: string, handler: (payloadJson: string) => void): Promise<() => void>;
  /** The URL under which the shell serves a local file (only inside the game data folders). */
  convertFileSrc(path: string): string;
  /** The stored settings as they were when the shell served this document: the JSON text
   * `get_settings` would answer, so the first frame needs no round trip. Absent in a plain browser. */
  readonly settings?: string;
}

declare global {
  interface Window {
    __ORVB__?: OrvbBridge;
    /** Replies for the stand-in bridge, set by tests before the page starts. */
    __ORVB_STUB__?: import("./stub").StubOptions;
    /** The stand-in bridge the page chose when the shell's is missing (tests read its calls). */
    __ORVB_STUB_BRIDGE__?: import("./stub").StubBridge;
  }
}
