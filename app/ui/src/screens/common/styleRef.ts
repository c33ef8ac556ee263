// Styles for single elements, set through the element's style object: the
// page's content-security policy allows no style attribute in the markup.

type StyleProps = Partial<Record<"marginBlockStart" | "marginBlockEnd" | "width" | "justifyContent" | "position", string>>;

const cache = new Map<string, (el: HTMLElement | null) => void>();

/** A ref callback that applies `style` to its element (one stable callback per style, so React does not re-run it). */
export function styleRef(style: StyleProps): (el: HTMLElement | null) => void {
  const key = JSON.stringify(style);
  let ref = cache.get(key);
  if (!ref) {
    ref = (el) => {
      if (el) Object.assign(el.style, style);
    };
    cache.set(key, ref);
  }
  return ref;
}

/** Common spacings. */
export const gapAbove = styleRef({ marginBlockStart: "12px" });
export const gapBelow = styleRef({ marginBlockEnd: "12px" });
export const fullWidth = styleRef({ width: "100%" });
export const centredRow = styleRef({ justifyContent: "center", marginBlockStart: "16px" });
export const lifted = styleRef({ position: "relative" });
