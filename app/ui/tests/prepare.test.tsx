// The prepare context: busy text while the task runs, the check dialog on success, a "bad" toast on failure.
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { PackageCheck } from "../src/api/records";
import { PrepareProvider, usePrepare } from "../src/frame/PrepareProvider";
import { dismissToast, useToasts } from "../src/frame/toasts";

const check: PackageCheck = {
  path: "/dl/stone.mcpack",
  report: { fileName: "stone.mcpack", archiveKind: "mcpack", packs: [], worlds: ["Stone Age"], issues: [], installable: true, repackAs: null },
  canInstall: true,
  gameRunning: false,
  title: null,
  source: "file:stone.mcpack",
};

let run: ReturnType<typeof usePrepare>["prepare"];
function Probe() {
  const ctx = usePrepare();
  run = ctx.prepare;
  const toasts = useToasts();
  return (
    <>
      <output data-busy>{ctx.busy ?? "none"}</output>
      <output data-toasts>{toasts.map((t) => `${t.kind}:${t.title}`).join("|")}</output>
    </>
  );
}

afterEach(() => {
  cleanup();
  for (let id = 1; id < 100; id++) dismissToast(id);
});

describe("PrepareProvider", () => {
  it("shows the busy text while the task runs, then opens the check dialog", async () => {
    const onBusy = vi.fn();
    // The check dialog installs through the query cache, as on the real page.
    render(
      <QueryClientProvider client={new QueryClient()}>
        <PrepareProvider onBusy={onBusy}>
          <Probe />
        </PrepareProvider>
      </QueryClientProvider>,
    );
    let finish!: (c: PackageCheck) => void;
    let done!: Promise<void>;
    act(() => {
      done = run(() => new Promise((ok) => (finish = ok)), "Checking the package…");
    });
    expect(document.querySelector("[data-busy]")?.textContent).toBe("Checking the package…");
    await act(async () => {
      finish(check);
      await done;
    });
    expect(onBusy.mock.calls).toEqual([["Checking the package…"], [null]]);
    expect(document.querySelector("[data-busy]")?.textContent).toBe("none");
    const dialog = screen.getByRole("dialog", { name: "Check before installing" });
    expect(dialog.textContent).toContain("Stone Age");
  });

  it("turns a failure into a bad toast and opens nothing", async () => {
    render(
      <PrepareProvider onBusy={() => undefined}>
        <Probe />
      </PrepareProvider>,
    );
    await act(() => run(() => Promise.reject("not a zip file"), "Downloading…"));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.querySelector("[data-toasts]")?.textContent).toBe("bad:Something went wrong");
  });

  it("does nothing outside a provider", async () => {
    render(<Probe />);
    const task = vi.fn(async () => check);
    await act(() => run(task, "x"));
    expect(task).not.toHaveBeenCalled();
    expect(document.querySelector("[data-busy]")?.textContent).toBe("none");
  });
});
