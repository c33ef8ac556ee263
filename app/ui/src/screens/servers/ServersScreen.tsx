// The servers screen: the maker's catalogue of game servers, 30 to a page,
// each pinged live from this computer, joined or added to the game.
import { useQuery } from "@tanstack/react-query";
import { useEffect, useState } from "react";
import { api } from "../../api/api";
import { queries } from "../../api/cache";
import type { ServerRow } from "../../api/records";
import { EmptyState, ErrorPanel, Icon, showError, showToast, Spinner } from "../../frame";
import { formatCount, translate } from "../../i18n";
import { centredRow, gapAbove } from "../common/styleRef";
import { startPingPass, type PingState } from "./pingPool";

/** Servers per catalogue page. */
export const SERVERS_PAGE_SIZE = 30;

const WAITING: PingState = { state: "wait" };

/** The picture to request: only an https address (the page's policy allows no other remote pictures). */
function thumbUrl(thumb: string | null): string | null {
  return thumb && /^https:\/\//i.test(thumb) ? thumb : null;
}

export function ServersScreen() {
  const [page, setPage] = useState(1);
  const [pass, setPass] = useState(0);
  const [pings, setPings] = useState<Record<string, PingState>>({});
  const servers = useQuery(queries.servers(page));
  const data = servers.data;

  // A new pass for every page loaded (or loaded anew) and every Refresh; the previous pass ends first.
  useEffect(() => {
    const rows = data?.rows ?? [];
    setPings(Object.fromEntries(rows.map((r) => [r.id, WAITING])));
    if (rows.length === 0) return;
    return startPingPass(
      rows,
      (host, port) => api.serverPing(host, port),
      (id, state) => setPings((before) => ({ ...before, [id]: state })),
    );
  }, [page, servers.dataUpdatedAt, pass]); // eslint-disable-line react-hooks/exhaustive-deps

  const rows = data?.rows ?? [];
  const total = Number(data?.total ?? 0);
  const pages = Math.ceil(total / SERVERS_PAGE_SIZE);

  return (
    <section data-screen="servers">
      <div className="between">
        <div>
          <h1>{translate("srv.title")}</h1>
          <p className="sub">{translate("srv.sub")}</p>
        </div>
        <button type="button" className="btn" data-servers-refresh onClick={() => setPass((n) => n + 1)}>
          <Icon name="refresh" />
          {translate("act.refresh")}
        </button>
      </div>

      <p className="note acc">{translate("srv.joinNote")}</p>

      <div ref={gapAbove}>
        {servers.isError ? <ErrorPanel error={servers.error} onRetry={() => void servers.refetch()} /> : null}
        {servers.isPending ? <Spinner /> : null}
        {servers.isSuccess && rows.length === 0 ? <EmptyState title={translate("srv.empty")} /> : null}
        {rows.length > 0 ? (
          <div className="list" data-server-list>
            {rows.map((r) => (
              <ServerLine key={r.id} row={r} ping={pings[r.id] ?? WAITING} />
            ))}
          </div>
        ) : null}
      </div>

      {total > SERVERS_PAGE_SIZE ? (
        <div ref={centredRow} className="row" data-servers-paging>
          <button
            type="button"
            className="btn sm"
            data-page-prev
            disabled={page <= 1}
            onClick={() => setPage((p) => p - 1)}
          >
            ‹
          </button>
          <span className="mt2" data-page-of>
            {page} / {pages}
          </span>
          <button
            type="button"
            className="btn sm"
            data-page-next
            disabled={page * SERVERS_PAGE_SIZE >= total}
            onClick={() => setPage((p) => p + 1)}
          >
            ›
          </button>
        </div>
      ) : null}
    </section>
  );
}

function ServerLine({ row, ping }: { row: ServerRow; ping: PingState }) {
  const thumb = thumbUrl(row.thumb);
  const answer = ping.state === "ok" ? ping.ping : null;
  const opened = () => void showToast({ kind: "ok", title: translate("srv.opened") });

  // Name and address first; when the row runs short, the pills and then the
  // buttons move to a line of their own below them.
  return (
    <div className="li srv-row" data-server={row.host}>
      {thumb ? (
        <img className="ic" src={thumb} alt="" loading="lazy" referrerPolicy="no-referrer" />
      ) : (
        <span className="ic">
          <Icon name="servers" />
        </span>
      )}
      <span className="srv-body">
        <span className="srv-main">
          <span className="srv-text">
            <span className="nm ellip" dir="auto">
              {row.title}
            </span>
            <span className="mono ellip">
              {row.host}:{row.port}
            </span>
            {answer?.motd ? (
              <span className="motd ellip" dir="auto" data-motd>
                {answer.motd}
              </span>
            ) : null}
          </span>
          <PingPills ping={ping} />
        </span>
        <span className="act">
          <button
            type="button"
            className="btn sm pri"
            data-join
            onClick={() => api.serverJoin(row.host, row.port).then(opened, showError)}
          >
            {translate("srv.join")}
          </button>
          <button
            type="button"
            className="btn sm"
            data-add
            onClick={() => api.serverAdd(row.title, row.host, row.port).then(opened, showError)}
          >
            {translate("srv.add")}
          </button>
        </span>
      </span>
    </div>
  );
}

/** The ping column: waiting, no answer, or the answer's latency, players and version. */
function PingPills({ ping }: { ping: PingState }) {
  const answer = ping.state === "ok" ? ping.ping : null;
  return (
    <span className="row" data-ping={ping.state}>
      {ping.state === "wait" ? <span className="pill plain">{translate("srv.pinging")}</span> : null}
      {ping.state === "off" ? <span className="pill bad">{translate("srv.offline")}</span> : null}
      {answer ? (
        <>
          <span className="pill ok">{translate("srv.ms", { ms: answer.latencyMs })}</span>
          {answer.online !== null && answer.online !== undefined && answer.max !== null && answer.max !== undefined ? (
            <span className="pill plain">
              {translate("srv.players", { online: formatCount(answer.online), max: formatCount(answer.max) })}
            </span>
          ) : null}
          {answer.version ? (
            <span className="pill plain" dir="auto">
              {answer.version}
            </span>
          ) : null}
        </>
      ) : null}
    </span>
  );
}
