// The dashed box shown where a list has nothing in it.
import type { ReactNode } from "react";

export function EmptyState({ title, body, actions }: { title: ReactNode; body?: ReactNode; actions?: ReactNode }) {
  return (
    <div className="empty">
      <b>{title}</b>
      {body ? <p>{body}</p> : null}
      {actions ? <div className="row acts">{actions}</div> : null}
    </div>
  );
}
