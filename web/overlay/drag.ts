import { dragBox, isClick, type Point, type Rect } from "./geometry";

/** The region drag: from the press to where the pointer is (held in the clamp's edges). */
export class RegionDrag {
  active = false;
  start: Point = { x: 0, y: 0 };
  end: Point = { x: 0, y: 0 };

  begin(p: Point): void {
    this.active = true;
    this.start = p;
    this.end = p;
  }

  box(): Rect {
    return dragBox(this.start, this.end);
  }

  /** Whether the drag went further than a click. */
  big(): boolean {
    return !isClick(this.box());
  }
}
