// Discover: searches the maker's catalogue by section and order and shows the
// hits as cards, page by page.
import { useInfiniteQuery, useQuery } from "@tanstack/react-query";
import { useEffect, useState } from "react";
import { queries } from "../../api/cache";
import { EmptyState, ErrorPanel, Spinner } from "../../frame";
import { formatCount, translate } from "../../i18n";
import { centredRow, gapAbove } from "../common/styleRef";
import { HubCard } from "./HubCard";
import { SEARCH_PAUSE_MS, SECTIONS, SORTS, type Section, type Sort } from "./hub";

export function DiscoverScreen() {
  const [typed, setTyped] = useState("");
  const [query, setQuery] = useState("");
  const [section, setSection] = useState<Section>("addons");
  const [sort, setSort] = useState<Sort>("popular");
  const settings = useQuery(queries.settings);
  const lowSpec = !!settings.data?.lowSpec;

  // The search follows the field only after typing pauses.
  useEffect(() => {
    const timer = setTimeout(() => setQuery(typed.trim()), SEARCH_PAUSE_MS);
    return () => clearTimeout(timer);
  }, [typed]);

  const hub = useInfiniteQuery(queries.hub(query, section, sort));
  const pages = hub.data?.pages ?? [];
  const hits = pages.flatMap((p) => p.hits);
  const total = pages[0]?.total;

  const retry = () => void (hub.isFetchNextPageError ? hub.fetchNextPage() : hub.refetch());

  return (
    <section data-screen="discover">
      <h1>{translate("disc.title")}</h1>
      <p className="sub">{translate("disc.sub")}</p>

      <div className="toolbar">
        <input
          className="in grow"
          type="search"
          data-disc-q
          placeholder={translate("disc.search")}
          aria-label={translate("disc.search")}
          value={typed}
          onChange={(e) => setTyped(e.target.value)}
        />
        <label className="mt2" htmlFor="disc-sort">
          {translate("disc.sort")}
        </label>
        <select id="disc-sort" className="in" data-disc-sort value={sort} onChange={(e) => setSort(e.target.value as Sort)}>
          {SORTS.map((s) => (
            <option key={s} value={s}>
              {translate(`disc.sort.${s}`)}
            </option>
          ))}
        </select>
      </div>

      <div className="row" role="group">
        {SECTIONS.map((s) => (
          <button
            key={s}
            type="button"
            className={s === section ? "chip on" : "chip"}
            aria-pressed={s === section}
            data-sub={s}
            onClick={() => setSection(s)}
          >
            {translate(`disc.sub.${s}`)}
          </button>
        ))}
        {total !== undefined ? (
          <span className="mt2" data-disc-results>
            {translate("disc.results", { n: formatCount(total) })}
          </span>
        ) : null}
      </div>

      <div ref={gapAbove}>
        {section === "marketplace" ? <p className="note acc">{translate("disc.marketNote")}</p> : null}
        {section === "seeds" ? <p className="note acc">{translate("disc.seedsNote")}</p> : null}
      </div>

      <div ref={gapAbove}>
        {hub.isError ? <ErrorPanel error={hub.error} onRetry={retry} /> : null}
        {hub.isPending ? <Spinner /> : null}
        {hub.data && hits.length === 0 ? (
          <EmptyState title={translate("disc.empty")} body={translate("disc.emptyBody")} />
        ) : null}
      </div>

      {hits.length > 0 ? (
        <div ref={gapAbove} className="grid" data-hub-grid>
          {hits.map((item) => (
            <HubCard key={item.id} item={item} lowSpec={lowSpec} />
          ))}
        </div>
      ) : null}

      {hub.hasNextPage ? (
        <div ref={centredRow} className="row">
          <button
            type="button"
            className="btn"
            data-disc-more
            disabled={hub.isFetchingNextPage}
            onClick={() => void hub.fetchNextPage()}
          >
            {translate("disc.more")}
          </button>
        </div>
      ) : null}
    </section>
  );
}
