// The rail of screens on the inline-start side. Labels that do not fit shrink
// in half-pixel steps to 8 px and then wrap.
import { useLayoutEffect, useRef } from "react";
import { translate } from "../i18n";
import { Icon } from "./Icon";
import type { ScreenId } from "./screens";

const TOP: ScreenId[] = ["game", "library", "discover", "worlds", "servers", "doctor"];
const BOTTOM: ScreenId[] = ["settings", "about"];

const START_PX = 9.5;
const MIN_PX = 8;
const STEP_PX = 0.5;
const SLACK_PX = 0.5;

function overflows(el: HTMLElement): boolean {
  return el.scrollWidth - el.clientWidth > SLACK_PX;
}

/** Fits one label: back to the style's size on one line, shrink while too wide, then let it wrap. */
export function fitLabel(el: HTMLElement): void {
  el.style.fontSize = "";
  el.classList.remove("br");
  let size = START_PX;
  while (overflows(el) && size > MIN_PX) {
    size -= STEP_PX;
    el.style.fontSize = `${size}px`;
  }
  if (overflows(el)) el.classList.add("br");
}

export function NavigationRail({ cur, go }: { cur: ScreenId; go: (id: ScreenId) => void }) {
  const rail = useRef<HTMLElement>(null);
  useLayoutEffect(() => {
    rail.current?.querySelectorAll<HTMLElement>(".rl").forEach(fitLabel);
  });

  const button = (id: ScreenId) => (
    <button
      key={id}
      type="button"
      data-nav={id}
      aria-current={id === cur ? "page" : undefined}
      onClick={() => go(id)}
    >
      <Icon name={id} />
      <span className="rl">{translate(`nav.${id}`)}</span>
    </button>
  );

  return (
    <nav ref={rail} className="rail" aria-label={translate("nav.main")}>
      {TOP.map(button)}
      <span className="sp" />
      {BOTTOM.map(button)}
    </nav>
  );
}
