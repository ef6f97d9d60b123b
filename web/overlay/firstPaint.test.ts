import { FirstPaintReport } from "./firstPaint";

function report() {
  let clock = 0;
  const frames: (() => void)[] = [];
  const sent: string[] = [];
  const r = new FirstPaintReport(
    () => clock,
    (run) => frames.push(run),
    (message) => sent.push(message),
    1_700_000_000_000,
  );
  return {
    r,
    sent,
    at: (ms: number) => (clock = ms),
    nextFrame: () => frames.splice(0).forEach((run) => run()),
  };
}

describe("the first-paint report", () => {
  test("stages count from the session's event, and the report waits for the next frame", () => {
    const { r, sent, at, nextFrame } = report();
    at(100);
    r.sessionEvent();
    at(104);
    r.mark("answered");
    at(106);
    r.mark("fetching");
    at(120);
    r.mark("fetched");
    at(121);
    r.mark("fetched");
    at(130);
    r.mark("decoded");
    at(135);
    r.imagePainted();
    expect(sent).toEqual([]);
    at(151);
    nextFrame();
    expect(sent).toEqual(["first-paint answered=4.0 fetching=6.0 fetched=20.0 decoded=30.0 painted=35.0 shown=51.0 epoch=1700000000100.0"]);
  });

  test("one report a session; a paint before any session, or a repaint, reports nothing", () => {
    const { r, sent, at, nextFrame } = report();
    r.imagePainted();
    nextFrame();
    expect(sent).toEqual([]);
    r.sessionEvent();
    r.imagePainted();
    r.imagePainted();
    nextFrame();
    expect(sent).toHaveLength(1);
    at(500);
    r.sessionEvent();
    at(510);
    r.imagePainted();
    nextFrame();
    expect(sent[1]).toBe("first-paint painted=10.0 shown=10.0 epoch=1700000000500.0");
  });
});
