import { installSliderNudge } from "./sliderNudge";

let remove: () => void = () => {};
// The sliders go with their test: a nudge another file left installed in
// this worker's shared page would still find one under its pointer.
afterEach(() => {
  remove();
  document.body.replaceChildren();
});

function slider(attrs: Record<string, string>): HTMLInputElement {
  const input = document.createElement("input");
  input.type = "range";
  for (const [k, v] of Object.entries(attrs)) input.setAttribute(k, v);
  document.body.append(input);
  return input;
}

const press = (key: string, shiftKey = false) => {
  const event = new KeyboardEvent("keydown", { key, shiftKey, bubbles: true, cancelable: true });
  window.dispatchEvent(event);
  return event;
};

test("arrows move the slider under the pointer by a step, ten with Shift, within its range, as a user's change", () => {
  remove = installSliderNudge();
  const input = slider({ min: "-100", max: "100", step: "1", value: "0" });
  const changes: string[] = [];
  input.addEventListener("input", () => changes.push(input.value));
  input.dispatchEvent(new Event("pointerover", { bubbles: true }));
  expect(press("ArrowRight").defaultPrevented).toBe(true);
  press("ArrowLeft", true);
  press("ArrowLeft", true);
  expect(changes).toEqual(["1", "-9", "-19"]);
  for (let i = 0; i < 12; i++) press("ArrowLeft", true);
  expect(input.value).toBe("-100");
  const half = slider({ min: "-180", max: "180", step: "0.5", value: "0" });
  half.dispatchEvent(new Event("pointerover", { bubbles: true }));
  press("ArrowRight");
  expect(half.value).toBe("0.5");
});

test("nothing moves away from a slider, in a text field, or with Ctrl", () => {
  // Judged by the slider's value alone: another page's key handler in this
  // worker's shared page may take the arrows' default action.
  remove = installSliderNudge();
  const input = slider({ min: "0", max: "10", value: "5" });
  const text = document.createElement("input");
  document.body.append(text);
  press("ArrowRight");
  expect(input.value).toBe("5");
  input.dispatchEvent(new Event("pointerover", { bubbles: true }));
  text.focus();
  press("ArrowRight");
  expect(input.value).toBe("5");
  text.blur();
  window.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowRight", ctrlKey: true }));
  expect(input.value).toBe("5");
  document.body.dispatchEvent(new Event("pointerover", { bubbles: true }));
  press("ArrowRight");
  expect(input.value).toBe("5");
});
