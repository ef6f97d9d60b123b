// The sizes the editor's window is fitted by: how much of the scrolling
// body its contents take beside the preview. The body's scrollHeight is
// never less than its own height, so with room to spare it would count the
// empty room as contents: the preview then never grew, and the window fit
// took the room for chrome.

/** The height the body's children take, with their margins, the gaps between them and the body's padding. */
export function bodyContentHeight(body: HTMLElement): number {
  const px = (value: string) => parseFloat(value) || 0;
  const style = getComputedStyle(body);
  const children = [...body.children] as HTMLElement[];
  const own = children.reduce((sum, child) => {
    const margins = getComputedStyle(child);
    return sum + child.offsetHeight + px(margins.marginTop) + px(margins.marginBottom);
  }, 0);
  return own + px(style.rowGap) * Math.max(0, children.length - 1) + px(style.paddingTop) + px(style.paddingBottom);
}

/** The preview's maximum height: the room the body leaves it, at least 160 px. */
export function previewMaxHeight(body: HTMLElement, preview: HTMLElement): number {
  const others = bodyContentHeight(body) - preview.offsetHeight;
  return Math.max(160, body.clientHeight - others - 2);
}

/** The window's chrome around the preview, as the back end's fit takes it. */
export function chromeSize(body: HTMLElement, preview: HTMLElement): { chromeW: number; chromeH: number } {
  return {
    chromeW: Math.ceil(window.innerWidth - preview.clientWidth),
    chromeH: Math.ceil(window.innerHeight - body.clientHeight + (bodyContentHeight(body) - preview.clientHeight) + 2),
  };
}
