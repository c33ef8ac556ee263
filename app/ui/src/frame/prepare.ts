// The prepare context that screens use to run a package check or a catalogue
// download; `PrepareProvider` supplies it. Kept apart from the provider, which
// renders the check dialog, so that the screens' import of the frame does not
// lead back to the screens.
import { createContext, useContext } from "react";
import type { PackageCheck } from "../api/records";

export interface PrepareContextValue {
  /** Runs `task` with `busyText` shown; its check opens the check dialog, its failure a "bad" toast. */
  prepare: (task: () => Promise<PackageCheck>, busyText: string) => Promise<void>;
  /** The busy text of the task running, or null. */
  busy: string | null;
}

export const PrepareContext = createContext<PrepareContextValue>({ prepare: async () => undefined, busy: null });

/** The prepare context of the nearest provider (outside one, `prepare` does nothing). */
export function usePrepare(): PrepareContextValue {
  return useContext(PrepareContext);
}
