// The window's own title bar: brand, name, version, disclaimer, the theme
// switch and the window buttons. Presses on its marked parts move the window.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { queries, saveSettings } from "../api/cache";
import { translate } from "../i18n";
import { appWindow } from "../shell";
import { BrandIcon } from "./BrandIcon";
import { Icon } from "./Icon";

const DRAG = { "data-drag-region": "" };
const ignore = () => undefined;

export function TitleBar() {
  const qc = useQueryClient();
  const info = useQuery(queries.appInfo);
  const settings = useQuery(queries.settings);

  const switchTheme = () => {
    const next = (settings.data?.theme ?? "dark") === "dark" ? "light" : "dark";
    document.documentElement.setAttribute("data-theme", next);
    saveSettings(qc, { theme: next }).catch(ignore);
  };

  const winButton = (key: string, icon: string, run: () => Promise<unknown>, extra = "", marker?: string) => (
    <button
      type="button"
      className={`wbtn${extra}`}
      aria-label={translate(key)}
      title={translate(key)}
      onClick={() => run().catch(ignore)}
      {...(marker ? { [marker]: "" } : {})}
    >
      <Icon name={icon} small />
    </button>
  );

  return (
    <header className="title" {...DRAG}>
      <BrandIcon size={20} drag />
      <b dir="ltr" {...DRAG}>
        {translate("app.name")}
      </b>
      <span className="ver" {...DRAG}>
        {info.data ? translate("app.beta", { version: info.data.version }) : ""}
      </span>
      <span className="sp" {...DRAG} />
      <span className="disc" dir="ltr" lang="en" {...DRAG}>
        {translate("app.disclaimer")}
      </span>
      {winButton("win.theme", "theme", async () => switchTheme(), "", "data-theme-btn")}
      {winButton("win.minimize", "min", appWindow.minimize, "", "data-win-min")}
      {winButton("win.maximize", "max", appWindow.toggleMaximize, "", "data-win-max")}
      {winButton("win.close", "close", appWindow.close, " x", "data-win-close")}
    </header>
  );
}
