// The modal dialog every screen uses: focus moves in when it opens and back
// when it closes; Escape and a press on the backdrop ask the owner to close it.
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
