// Pings the rows of a page with a fixed number of pings in flight.
import type { ServerPing, ServerRow } from "../../api/records";

/** A row's ping: waiting, answered with the server's reply, or no answer. */
export type PingState = { state: "wait" } | { state: "ok"; ping: ServerPing } | { state: "off" };

/** Pings in flight at most per pass. */
export const PINGS_IN_FLIGHT = 6;

/**
 * Pings every row once, in list order, with at most `PINGS_IN_FLIGHT` at a
 * time, and hands each outcome to `store`. The returned function ends the
 * pass: no further row is started and answers still to come are dropped (the
 * pings already sent are not cancelled).
 */
export function startPingPass(
  rows: readonly ServerRow[],
  ping: (host: string, port: number) => Promise<ServerPing>,
  store: (id: string, state: PingState) => void,
): () => void {
  let current = true;
  let position = 0;
  const worker = async () => {
    while (current && position < rows.length) {
      const row = rows[position++];
      let state: PingState;
      try {
        state = { state: "ok", ping: await ping(row.host, row.port) };
      } catch {
        state = { state: "off" };
      }
      if (current) store(row.id, state);
    }
  };
  for (let i = 0; i < PINGS_IN_FLIGHT; i++) void worker();
  return () => {
    current = false;
  };
}
