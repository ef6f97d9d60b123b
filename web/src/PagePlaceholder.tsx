import { pinIdFromSearch } from "../shell/pages";

/** The root of a page whose feature is not built yet: it shows nothing. */
export function PagePlaceholder(_: { pinId?: number }) {
  return null;
}

/** A pinned image's page: every pinned-image window reports under one label, whatever its pin id. */
export function PinPlaceholder() {
  return <PagePlaceholder pinId={pinIdFromSearch(location.search)} />;
}
