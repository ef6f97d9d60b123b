import { HISTORY_LIMIT, canRedo, currentStep, markSaved, pushStep, redoStep, startHistory, undoStep, unsaved } from "./history";

const picture = (url: string) => ({ url, width: 4, height: 3 });

test("unsaved compares the current step with the one the file holds, so undoing back to it is saved again", () => {
  let h = startHistory(picture("a"));
  expect(unsaved(h)).toBe(false);
  h = pushStep(h, { picture: picture("b") });
  expect(unsaved(h)).toBe(true);
  h = undoStep(h);
  expect([unsaved(h), currentStep(h).picture.url]).toEqual([false, "a"]);
  h = markSaved(redoStep(h));
  expect(unsaved(h)).toBe(false);
  expect(unsaved(undoStep(h))).toBe(true);
});

test("an edit after an undo drops the redo line; a change keeps what it does not name", () => {
  let h = startHistory(picture("a"), [{ type: "text", id: "t1" }], 90);
  h = pushStep(pushStep(h, { picture: picture("b") }), { picture: picture("c") });
  h = pushStep(undoStep(h), { angle: 0 });
  expect(canRedo(h)).toBe(false);
  expect(h.steps.map((s) => s.picture.url)).toEqual(["a", "b", "b"]);
  expect(currentStep(h).annotations).toEqual([{ type: "text", id: "t1" }]);
});

test("old steps go past the limit; a saved step that went counts as unsaved", () => {
  let h = startHistory(picture("0"));
  for (let i = 1; i <= HISTORY_LIMIT + 5; i++) h = pushStep(h, { picture: picture(String(i)) });
  expect(h.steps).toHaveLength(HISTORY_LIMIT + 1);
  expect(currentStep(h).picture.url).toBe(String(HISTORY_LIMIT + 5));
  while (h.at > 0) h = undoStep(h);
  expect(currentStep(h).picture.url).toBe("5");
  expect(unsaved(h)).toBe(true);
});
