// Runs a package check or a catalogue download, shows its busy text in the
// bottom bar meanwhile, and opens the check dialog with the result.
import { useCallback, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { toErrorRecord } from "../api/errors";
import type { PackageCheck } from "../api/records";
import { CheckDialog } from "../screens/library/CheckDialog";
import { PrepareContext } from "./prepare";
import { showError } from "./toasts";

export { usePrepare, type PrepareContextValue } from "./prepare";

export function PrepareProvider({ children, onBusy }: { children: ReactNode; onBusy: (text: string | null) => void }) {
  const [busy, setBusy] = useState<string | null>(null);
  const [shown, setShown] = useState<{ n: number; check: PackageCheck } | null>(null);
  const busyOut = useRef(onBusy);
  useLayoutEffect(() => {
    busyOut.current = onBusy;
  });
  const count = useRef(0);

  const prepare = useCallback(async (task: () => Promise<PackageCheck>, busyText: string) => {
    setBusy(busyText);
    busyOut.current(busyText);
    try {
      const check = await task();
      setShown({ n: ++count.current, check });
    } catch (e) {
      showError(toErrorRecord(e));
    } finally {
      setBusy(null);
      busyOut.current(null);
    }
  }, []);

  const value = useMemo(() => ({ prepare, busy }), [prepare, busy]);
  return (
    <PrepareContext.Provider value={value}>
      {children}
      {shown ? <CheckDialog key={shown.n} check={shown.check} onClose={() => setShown(null)} /> : null}
    </PrepareContext.Provider>
  );
}
