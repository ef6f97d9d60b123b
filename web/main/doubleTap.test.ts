import { createDoubleTapDetector, watchDoubleTaps, type TapKey } from "./doubleTap";

// A step is "<key>down@<ms>", "<key>up@<ms>", "<key>repeat@<ms>" or "click@<ms>",
// with the DOM key names Control, Shift, Alt or any other key.
function run(steps: string): TapKey[] {
  const sent: TapKey[] = [];
  const detector = createDoubleTapDetector((which) => sent.push(which));
  for (const step of steps.split(/\s+/).filter(Boolean)) {
    const [, key, action, at] = /^(\w*?)(down|up|repeat|click)@(\d+)$/.exec(step)!;
    const ms = Number(at);
    if (action === "click") detector.pointerDown();
    else if (action === "up") detector.keyUp(key, ms);
    else detector.keyDown(key, action === "repeat", ms);
  }
  return sent;
}

const cases: [string, string, TapKey[]][] = [
  ["two quick taps", "Controldown@0 Controlup@100 Controldown@500 Controlup@600", ["ctrl"]],
  ["releases exactly 550 ms apart", "Controldown@0 Controlup@100 Controldown@550 Controlup@650", ["ctrl"]],
  ["releases 551 ms apart", "Controldown@0 Controlup@100 Controldown@551 Controlup@651", []],
  ["a press of exactly 400 ms counts", "Shiftdown@0 Shiftup@400 Shiftdown@500 Shiftup@900", ["shift"]],
  ["a press of 401 ms resets", "Shiftdown@0 Shiftup@100 Shiftdown@200 Shiftup@601", []],
  ["a held press between taps resets the pair", "Altdown@0 Altup@50 Altdown@100 Altup@550 Altdown@600 Altup@650", []],
  [
    "a third tap starts a new pair",
    "Controldown@0 Controlup@100 Controldown@500 Controlup@600 Controldown@800 Controlup@900",
    ["ctrl"],
  ],
  [
    "four taps make two pairs",
    "Controldown@0 Controlup@50 Controldown@100 Controlup@150 Controldown@200 Controlup@250 Controldown@300 Controlup@350",
    ["ctrl", "ctrl"],
  ],
  ["auto-repeat keeps the press", "Controldown@0 Controlrepeat@30 Controlup@100 Controldown@200 Controlup@300", ["ctrl"]],
  [
    "Shift held during the second press",
    "Controldown@0 Controlup@100 Controldown@200 Shiftdown@250 Shiftup@280 Controlup@300",
    [],
  ],
  [
    "a press that begins while another modifier is held is dirty",
    "Controldown@0 Controlup@100 Shiftdown@150 Controldown@200 Shiftup@250 Controlup@300 Controldown@400 Controlup@450",
    [],
  ],
  ["a letter typed during the press", "Controldown@0 Controlup@100 Controldown@200 cdown@220 Controlup@300", []],
  ["a click during the press", "Controldown@0 Controlup@100 Controldown@200 click@220 Controlup@300", []],
  ["a letter between the taps", "Controldown@0 Controlup@100 adown@150 aup@170 Controldown@200 Controlup@300", ["ctrl"]],
  ["a click between the taps", "Altdown@0 Altup@100 click@150 Altdown@200 Altup@300", ["alt"]],
  ["taps of different keys do not pair", "Controldown@0 Controlup@100 Shiftdown@200 Shiftup@300", []],
  ["a release without a press resets", "Controldown@0 Controlup@100 Controlup@150 Controldown@200 Controlup@300", []],
];

describe("double-tap detector", () => {
  test.each(cases)("%s", (_name, steps, expected) => {
    expect(run(steps)).toEqual(expected);
  });
});

test("the page's key and mouse events reach the detector in the capture phase, and are removed", () => {
  let now = 0;
  const sent: TapKey[] = [];
  const stop = watchDoubleTaps(window, (which) => sent.push(which), () => now);
  // A handler that stops the events does not hide them from the detector.
  const swallow = (e: Event) => e.stopPropagation();
  document.body.addEventListener("keydown", swallow);
  document.body.addEventListener("keyup", swallow);
  const key = (type: string, k: string, at: number) => {
    now = at;
    document.body.dispatchEvent(new KeyboardEvent(type, { key: k, bubbles: true }));
  };
  key("keydown", "Alt", 0);
  key("keyup", "Alt", 90);
  key("keydown", "Alt", 200);
  key("keyup", "Alt", 290);
  expect(sent).toEqual(["alt"]);
  stop();
  key("keydown", "Alt", 1000);
  key("keyup", "Alt", 1090);
  key("keydown", "Alt", 1200);
  key("keyup", "Alt", 1290);
  expect(sent).toEqual(["alt"]);
  document.body.removeEventListener("keydown", swallow);
  document.body.removeEventListener("keyup", swallow);
});
