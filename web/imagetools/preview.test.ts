import {
  BATCH_SIZES,
  COMBINE_LIMITS,
  SingleFlight,
  batchNeed,
  combineNeed,
  fitScale,
  grownLimit,
  scrollKeepingPoint,
} from "./preview";

type Deferred = { key: string; resolve(v: string): void; reject(e: unknown): void };

function harness() {
  const sent: Deferred[] = [];
  const shown: string[] = [];
  const errors: string[] = [];
  const busy: boolean[] = [];
  const flight = new SingleFlight<string>({
    onResult: (key, value) => shown.push(`${key}=${value}`),
    onError: (key, error) => errors.push(`${key}:${String(error)}`),
    onBusy: (b) => busy.push(b),
  });
  const submit = (key: string) =>
    flight.submit(key, () => new Promise<string>((resolve, reject) => sent.push({ key, resolve, reject })));
  const settle = () => new Promise((r) => setTimeout(r, 0));
  return { flight, sent, shown, errors, busy, submit, settle };
}

describe("one preview call at a time, newest request next", () => {
  test("changes while a call runs are skipped except the last one", async () => {
    const h = harness();
    h.submit("a");
    h.submit("b");
    h.submit("c");
    h.submit("d");
    expect(h.sent.map((s) => s.key)).toEqual(["a"]);
    h.sent[0].resolve("A");
    await h.settle();
    expect(h.sent.map((s) => s.key)).toEqual(["a", "d"]);
    h.sent[1].resolve("D");
    await h.settle();
    // Intermediate answers show while the user keeps changing; the last settings are always previewed.
    expect(h.shown).toEqual(["a=A", "d=D"]);
    expect(h.busy).toEqual([true, true, false]);
  });

  test("the same key again after its own call is not sent twice", async () => {
    const h = harness();
    h.submit("a");
    h.submit("a");
    h.sent[0].resolve("A");
    await h.settle();
    expect(h.sent).toHaveLength(1);
  });

  test("a reset hides the answer of the call already running and resends a request made after it", async () => {
    const h = harness();
    h.submit("a");
    h.flight.reset();
    h.submit("a");
    h.sent[0].resolve("old");
    await h.settle();
    expect(h.shown).toEqual([]);
    expect(h.sent.map((s) => s.key)).toEqual(["a", "a"]);
    h.sent[1].resolve("new");
    await h.settle();
    expect(h.shown).toEqual(["a=new"]);
  });

  test("an error shows only for the newest request", async () => {
    const h = harness();
    h.submit("a");
    h.submit("b");
    h.sent[0].reject("bad a");
    await h.settle();
    h.sent[1].reject("bad b");
    await h.settle();
    expect(h.errors).toEqual(["b:bad b"]);
  });

  test("after closing, answers are dropped and nothing more is sent", async () => {
    const h = harness();
    h.submit("a");
    h.submit("b");
    h.flight.close();
    h.sent[0].resolve("A");
    await h.settle();
    expect(h.shown).toEqual([]);
    expect(h.sent).toHaveLength(1);
  });
});

describe("rendering sizes only grow along their ladder", () => {
  test.each([
    ["combine: 200 % of 1500 px needs 3000 → 3200", COMBINE_LIMITS, 1000, combineNeed(1500, 1000, 2, 1), 3200],
    ["combine: zooming out again keeps 3200", COMBINE_LIMITS, 3200, combineNeed(1500, 1000, 0.5, 1), 3200],
    ["combine: a need beyond the ladder stops at 3200", COMBINE_LIMITS, 1000, 9000, 3200],
    ["combine: dpr 2 counts device pixels", COMBINE_LIMITS, 1000, combineNeed(600, 400, 1, 2), 1600],
    ["batch: exact step", BATCH_SIZES, 1536, 2048, 2048],
    ["batch: between steps goes up", BATCH_SIZES, 1536, 2049, 3072],
    ["batch: beyond the ladder is 8192", BATCH_SIZES, 1536, 20000, 8192],
    ["batch: a smaller need keeps the current", BATCH_SIZES, 4096, 100, 4096],
  ])("%s", (_, ladder, current, need, want) => expect(grownLimit(ladder, current, need)).toBe(want));

  test("a 4000 px output zoomed to 100 % raises the size until the copy is large enough, never lowering it", () => {
    const fromCopy = (edit: number) => ({ src_w: 4000, src_h: 3000, out_w: 4000, out_h: 3000, edit_w: edit, edit_h: (edit * 3) / 4 });
    let size = 1536;
    // In fit mode on a 1000 px pane the first copy is enough.
    size = grownLimit(BATCH_SIZES, size, batchNeed(fromCopy(1536), 0.25, 1));
    expect(size).toBe(3072);
    size = grownLimit(BATCH_SIZES, size, batchNeed(fromCopy(3072), 1, 1));
    expect(size).toBe(6144);
    size = grownLimit(BATCH_SIZES, size, batchNeed(fromCopy(4000), 1, 1));
    expect(size).toBe(6144);
    size = grownLimit(BATCH_SIZES, size, batchNeed(fromCopy(4000), 0.1, 1));
    expect(size).toBe(6144);
    // No working size reported counts as 1 px, never as a division by zero.
    expect(batchNeed({ ...fromCopy(0), edit_h: 0 }, 1, 1)).toBe(4000 * 4000);
  });
});

test("fit scale leaves 16 px around, and is 1 for a tiny area", () => {
  expect(fitScale(532, 332, 1000, 500)).toBeCloseTo(0.5, 9);
  expect(fitScale(532, 132, 1000, 500)).toBeCloseTo(0.2, 9);
  expect(fitScale(32, 500, 10, 10)).toBe(1);
});

test("zooming around a point keeps that content point under it", () => {
  // Point at 100 px in the area over content scrolled by 50 at scale 1 is content x 150; at scale 2 it is 300.
  expect(scrollKeepingPoint(50, 100, 1, 2)).toBe(200);
});
