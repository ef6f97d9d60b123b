// Follows the pointer from a press until its release, anywhere in the window.
export function followPointer(onMove: (event: PointerEvent) => void): void {
  const up = () => {
    window.removeEventListener("pointermove", onMove);
    window.removeEventListener("pointerup", up);
  };
  window.addEventListener("pointermove", onMove);
  window.addEventListener("pointerup", up);
}
