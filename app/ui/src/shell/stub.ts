// A recording stand-in for the shell's bridge with the same shape: it answers
// commands from a table of replies and keeps every call, so tests can check
// exactly what the page sent. The page uses it only when the shell injected no
// bridge (a plain browser).
import type { OrvbBridge } from "./bridge";

/** A reply: a value sent as JSON, a function of the arguments (may return a promise), or `{ raw }` sent as text unchanged. */
export type StubReply = unknown | ((args: Record<string, unknown>) => unknown);

export interface StubOptions {
  /** Replies by command name. */
  replies?: Record<string, StubReply>;
  /** Rejection values by command name (an error record object or a text). */
  failures?: Record<string, unknown>;
  /** Milliseconds to wait before answering, by command name. */
  delays?: Record<string, number>;
  /** Commands whose answer is held until `release` is called. */
  hold?: string[];
  /** Settings handed over with the page, as the shell does (sent as JSON text); none when absent. */
  settings?: unknown;
}

export interface StubCall {
  cmd: string;
  args: Record<string, unknown>;
}

export interface StubBridge extends OrvbBridge {
  /** Every invoke in order, with its arguments as sent. */
  readonly calls: StubCall[];
  /** Delivers an event to the listeners of `event`. */
  emit(event: string, payload: unknown): void;
  /** Answers every held call of `cmd`. */
  release(cmd: string): void;
  /** Changes the reply of a command from now on. */
  setReply(cmd: string, reply: StubReply): void;
  /** Changes the failure of a command from now on (undefined removes it). */
  setFailure(cmd: string, failure: unknown): void;
}

const FILE_PREFIX = "orvb-file://localhost/";

function isRaw(v: unknown): v is { raw: string } {
  return typeof v === "object" && v !== null && typeof (v as { raw?: unknown }).raw === "string" && Object.keys(v).length === 1;
}

/** Makes a recording bridge. Commands without a reply or failure answer null. */
export function createStubBridge(options: StubOptions = {}): StubBridge {
  const replies = new Map(Object.entries(options.replies ?? {}));
  const failures = new Map(Object.entries(options.failures ?? {}));
  const delays = options.delays ?? {};
  const hold = new Set(options.hold ?? []);
  const held = new Map<string, Array<() => void>>();
  const listeners = new Map<string, Set<(payloadJson: string) => void>>();
  const calls: StubCall[] = [];

  const answer = (cmd: string, args: Record<string, unknown>): Promise<string> => {
    if (failures.has(cmd)) return Promise.reject(failures.get(cmd));
    const reply = replies.get(cmd);
    return new Promise<unknown>((resolve) =>
      resolve(typeof reply === "function" ? (reply as (a: Record<string, unknown>) => unknown)(args) : reply),
    ).then((value) => (isRaw(value) ? value.raw : JSON.stringify(value ?? null)));
  };

  return {
    calls,
    ...(options.settings === undefined ? {} : { settings: JSON.stringify(options.settings) }),
    invoke(cmd, args = {}) {
      calls.push({ cmd, args: structuredClone(args) });
      const wait = hold.has(cmd)
        ? new Promise<void>((resolve) => held.set(cmd, [...(held.get(cmd) ?? []), resolve]))
        : delays[cmd]
          ? new Promise<void>((resolve) => setTimeout(resolve, delays[cmd]))
          : Promise.resolve();
      return wait.then(() => answer(cmd, args));
    },
    listen(event, handler) {
      calls.push({ cmd: "plugin:event|listen", args: { event } });
      const set = listeners.get(event) ?? new Set();
      set.add(handler);
      listeners.set(event, set);
      return Promise.resolve(() => {
        calls.push({ cmd: "plugin:event|unlisten", args: { event } });
        set.delete(handler);
      });
    },
    convertFileSrc(path) {
      return FILE_PREFIX + encodeURIComponent(path);
    },
    emit(event, payload) {
      const text = JSON.stringify(payload ?? null);
      for (const h of listeners.get(event) ?? []) h(text);
    },
    release(cmd) {
      const waiting = held.get(cmd) ?? [];
      held.delete(cmd);
      hold.delete(cmd);
      for (const r of waiting) r();
    },
    setReply(cmd, reply) {
      replies.set(cmd, reply);
    },
    setFailure(cmd, failure) {
      if (failure === undefined) failures.delete(cmd);
      else failures.set(cmd, failure);
    },
  };
}
