// The modal dialog every screen uses: focus moves in when it opens, stays in
// while it is open (Tab and Shift+Tab wrap) and goes back when it closes;
// Escape and a press on the backdrop ask the owner to close it.
import { useEffect, useLayoutEffect, useRef, type ReactNode } from "react";
import { createPortal } from "react-dom";

export interface DialogProps {
  title: ReactNode;
  sub?: ReactNode;
  children?: ReactNode;
  /** Asked to close; the dialog closes only when its owner stops showing it. */
  onClose: () => void;
  /** Id of the heading that labels the dialog. */
  labelId: string;
  wide?: boolean;
}

const FOCUSABLE = "button:not([disabled]), input:not([disabled]), select:not([disabled])";
/** What Tab reaches inside the box. */
const TABBABLE =
  'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), select:not([disabled]), ' +
  'textarea:not([disabled]), summary, [tabindex]:not([tabindex="-1"])';

/** Tab or Shift+Tab: WebKitGTK may report Shift+Tab with the key "Unidentified" and only the code "Tab". */
const isTab = (e: KeyboardEvent) => e.key === "Tab" || e.code === "Tab";

/**
 * Keeps the focus inside the dialog: Tab on its last control goes to its first,
 * Shift+Tab on its first to its last, and either from outside comes back in.
 * Between the two ends the web view moves the focus itself.
 */
function trapTab(e: KeyboardEvent, box: HTMLElement) {
  const stops = [...box.querySelectorAll<HTMLElement>(TABBABLE)].filter((el) => el.getClientRects().length > 0);
  const active = document.activeElement;
  const inside = active instanceof HTMLElement && box.contains(active);
  if (stops.length === 0) {
    e.preventDefault();
    return;
  }
  const first = stops[0];
  const last = stops[stops.length - 1];
  const target = e.shiftKey ? (!inside || active === first ? last : null) : !inside || active === last ? first : null;
  if (target) {
    e.preventDefault();
    target.focus();
  }
}

function isTopmost(box: HTMLElement): boolean {
  const scrims = document.querySelectorAll(".scrim");
  return scrims[scrims.length - 1] === box.parentElement;
}

export function Dialog({ title, sub, children, onClose, labelId, wide = false }: DialogProps) {
  const box = useRef<HTMLDivElement>(null);
  const close = useRef(onClose);
  useLayoutEffect(() => {
    close.current = onClose;
  });

  useEffect(() => {
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    // The dialog opens at its top, even when its first control sits at the
    // bottom of a box taller than the window (Cancel in the check dialog).
    box.current?.querySelector<HTMLElement>(FOCUSABLE)?.focus({ preventScroll: true });
    if (box.current) box.current.scrollTop = 0;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") close.current();
      // Only the topmost dialog holds the focus when one opens over another.
      else if (isTab(e) && box.current && isTopmost(box.current)) trapTab(e, box.current);
    };
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("keydown", onKey);
      before?.focus();
    };
  }, []);

  return createPortal(
    <div
      className="scrim"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) close.current();
      }}
    >
      <div ref={box} className={wide ? "dlg wide" : "dlg"} role="dialog" aria-modal="true" aria-labelledby={labelId}>
        <h2 id={labelId}>{title}</h2>
        {sub ? <p className="sub">{sub}</p> : null}
        {children}
      </div>
    </div>,
    document.body,
  );
}
