// The error panel and the empty state as screens use them.
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { EmptyState } from "../src/frame/EmptyState";
import { ErrorPanel } from "../src/frame/ErrorPanel";

afterEach(cleanup);

describe("ErrorPanel", () => {
  const refused = {
    code: "unsupported",
    message: "this package did not pass the pre-install check",
    context: { reason: "checkFailed", report: '{"x":1}' },
  };

  it("is an alert with the title, the worded error and the details without the report", () => {
    render(<ErrorPanel error={refused} />);
    const panel = screen.getByRole("alert");
    expect(panel.querySelector("b")?.textContent).toBe("Something went wrong");
    expect(panel.querySelector("p")?.textContent).toBe("this package did not pass the pre-install check");
    expect(panel.querySelector("pre")?.textContent).toBe(
      "[unsupported] this package did not pass the pre-install check\nreason: checkFailed",
    );
    expect(screen.queryByRole("button")).toBeNull();
  });

  it("offers a retry button when asked to", () => {
    const retry = vi.fn();
    render(<ErrorPanel error="boom" onRetry={retry} />);
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    expect(retry).toHaveBeenCalledTimes(1);
  });

  it("shows markup in a message as text", () => {
    render(<ErrorPanel error={"<img src=x onerror=alert(1)>"} />);
    expect(document.querySelector("img")).toBeNull();
    expect(screen.getByRole("alert").querySelector("p")?.textContent).toBe("<img src=x onerror=alert(1)>");
  });
});

describe("EmptyState", () => {
  it.each([
    { name: "title only", body: undefined, actions: undefined, parts: 1 },
    { name: "title, body and actions", body: "Nothing here yet", actions: <button type="button">Install</button>, parts: 3 },
  ])("$name", ({ body, actions, parts }) => {
    const { container } = render(<EmptyState title="No packs yet" body={body} actions={actions} />);
    const box = container.querySelector(".empty")!;
    expect(box.children).toHaveLength(parts);
    expect(box.querySelector("b")?.textContent).toBe("No packs yet");
  });
});
