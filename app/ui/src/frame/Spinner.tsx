// The busy mark (the page's only animation).
export function Spinner() {
  return <span className="spin" aria-hidden="true" />;
}
