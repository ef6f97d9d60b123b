// Marks on the page's timeline for the steps of the library's first screen
// (listing asked and answered in the page's order, rendered, pictures asked and in), so a
// profile of the page's start shows where its time went. Only the first few
// are made: the browser keeps every mark for the page's life.
let left = 40;

export function stamp(step: string): void {
  if (left <= 0 || typeof performance === "undefined" || typeof performance.mark !== "function") return;
  left--;
  performance.mark(`library:${step}`);
}
