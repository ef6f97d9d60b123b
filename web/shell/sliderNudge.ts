// The page-wide nudge of the range slider under the pointer: while the
// pointer rests on a slider, Arrow Left and Arrow Right move it by one step
// (ten with Shift) without the slider taking the focus, unless the focus is
// in a text field. The main page installs it once.

/** A field the user types in: arrows there move the caret. */
function isTextField(element: Element | null): boolean {
  if (element instanceof HTMLTextAreaElement) return true;
  if (!(element instanceof HTMLInputElement)) return element instanceof HTMLElement && element.isContentEditable;
  return !["range", "checkbox", "radio", "button", "submit", "reset", "color", "file", "image"].includes(element.type);
}

function decimals(n: number): number {
  const text = String(n);
  return text.includes(".") ? text.length - text.indexOf(".") - 1 : 0;
}

/** Moves the slider by `steps` of its step within its range, as a user's drag would. */
export function nudgeSlider(input: HTMLInputElement, steps: number): void {
  const step = Number(input.step) > 0 ? Number(input.step) : 1;
  const min = input.min === "" ? 0 : Number(input.min);
  const max = input.max === "" ? 100 : Number(input.max);
  const moved = Math.min(max, Math.max(min, Number(input.value) + steps * step));
  const next = moved.toFixed(Math.max(decimals(step), decimals(min)));
  if (Number(next) === Number(input.value)) return;
  // The element's own setter, so the page's change handlers see the change as a user's.
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, next);
  input.dispatchEvent(new Event("input", { bubbles: true }));
  input.dispatchEvent(new Event("change", { bubbles: true }));
}

export function installSliderNudge(page: Window = window): () => void {
  let under: HTMLInputElement | null = null;
  const over = (e: Event) => {
    const target = e.target instanceof Element ? e.target.closest('input[type="range"]') : null;
    under = target instanceof HTMLInputElement ? target : null;
  };
  const out = (e: PointerEvent) => {
    if (e.relatedTarget === null) under = null;
  };
  const key = (e: KeyboardEvent) => {
    if (e.key !== "ArrowLeft" && e.key !== "ArrowRight") return;
    if (e.ctrlKey || e.altKey || e.metaKey || !under || !under.isConnected || under.disabled) return;
    if (isTextField(page.document.activeElement)) return;
    e.preventDefault();
    e.stopPropagation();
    nudgeSlider(under, (e.key === "ArrowRight" ? 1 : -1) * (e.shiftKey ? 10 : 1));
  };
  page.addEventListener("pointerover", over, true);
  page.addEventListener("pointerout", out, true);
  page.addEventListener("keydown", key, true);
  return () => {
    page.removeEventListener("pointerover", over, true);
    page.removeEventListener("pointerout", out, true);
    page.removeEventListener("keydown", key, true);
  };
}
