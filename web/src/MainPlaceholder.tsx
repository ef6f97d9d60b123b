export function MainPlaceholder() {
  return <main className="app-root">Orvane</main>;
}
