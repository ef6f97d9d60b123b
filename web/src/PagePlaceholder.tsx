/** The root of a page whose feature is not built yet: it shows nothing. */
export function PagePlaceholder() {
  return null;
}
