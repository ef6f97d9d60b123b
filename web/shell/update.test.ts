// The rules the update notices and the updater pane share.
import { Channel } from "./bridge";
import {
  isVersionAtLeast,
  localizeSiteUrl,
  percentCounter,
  PENDING_UPDATE_KEY,
  readPendingUpdate,
  recheckDecision,
  recordPendingUpdate,
} from "./update";

const DAY = 86_400_000;
const NOW = 1_800_000_000_000;

afterEach(() => localStorage.clear());

test.each([
  ["2.0.6", "2.0.6", true],
  ["2.1.0", "2.0.6", true],
  ["2.0.5", "2.0.6", false],
  ["2.0.6-beta", "2.0.6", true],
  ["2.0", "2.0.0", true],
  ["2.0.5", "2.0.6-rc", false],
  ["x.0.5", "2.0.6", true],
  ["2.0.5", "2.y.6", true],
  ["10.0.0", "9.9.9", true],
])("isVersionAtLeast(%s, %s) is %s", (a, b, expected) => {
  expect(isVersionAtLeast(a, b)).toBe(expected);
});

describe("the record of an install that may not have finished", () => {
  const store = (record: unknown) => localStorage.setItem(PENDING_UPDATE_KEY, JSON.stringify(record));

  test.each([
    ["reached by the running version", { target: "2.0.6", ts: NOW - DAY }, "2.0.6", null, false],
    ["passed by the running version", { target: "2.0.6", ts: NOW - DAY }, "2.1.0", null, false],
    ["10 days old and not reached", { target: "2.0.6", ts: NOW - 10 * DAY }, "2.0.5", "2.0.6", true],
    ["31 days old", { target: "2.0.6", ts: NOW - 31 * DAY }, "2.0.5", null, false],
    ["with a suffix after the digits", { target: "2.0.6-beta", ts: NOW - DAY }, "2.0.5", "2.0.6-beta", true],
    ["with a part that is no number", { target: "2.x.6", ts: NOW - DAY }, "2.0.5", null, false],
    ["without a target", { ts: NOW }, "2.0.5", null, false],
  ])("%s", (_name, record, running, interrupted, kept) => {
    store(record);
    expect(readPendingUpdate(running, NOW)).toBe(interrupted);
    expect(localStorage.getItem(PENDING_UPDATE_KEY) !== null).toBe(kept);
  });

  test("is written with the time the install began, and a garbled record is left alone", () => {
    recordPendingUpdate("2.0.6", NOW);
    expect(JSON.parse(localStorage.getItem(PENDING_UPDATE_KEY)!)).toEqual({ target: "2.0.6", ts: NOW });
    localStorage.setItem(PENDING_UPDATE_KEY, "{not json");
    expect(readPendingUpdate("2.0.5", NOW)).toBeNull();
    expect(localStorage.getItem(PENDING_UPDATE_KEY)).toBe("{not json");
  });
});

test("the percent counts chunks against the announced size, stays below 100 until finished, and at 0 without a size", () => {
  const seen: number[] = [];
  const count = percentCounter((p) => seen.push(p));
  count({ event: "Started", data: { contentLength: 1000 } });
  count({ event: "Progress", data: { chunkLength: 333 } });
  count({ event: "Progress", data: { chunkLength: 667 } });
  count({ event: "Finished" });
  expect(seen).toEqual([0, 33, 99, 100]);

  const unknown: number[] = [];
  const blind = percentCounter((p) => unknown.push(p));
  blind({ event: "Started", data: { contentLength: 0 } });
  blind({ event: "Progress", data: { chunkLength: 500 } });
  blind({ event: "Finished" });
  expect(unknown).toEqual([0, 100]);
  expect(new Channel(count).toJSON()).toMatch(/^__CHANNEL__:\d+$/);
});

test.each([
  ["hidden dialog: the banner, and a notice unless put off", "2.0.6", null, "ask", "2.0.5", "banner", true],
  ["hidden dialog, the version put off", "2.0.6", null, "ask", "2.0.6", "banner", false],
  ["asking about another version", "2.0.7", "2.0.6", "ask", null, "dialog", true],
  ["asking about the same version", "2.0.6", "2.0.6", "ask", null, "nothing", true],
  ["downloading", "2.0.7", "2.0.6", "downloading", null, "nothing", false],
  ["ready", "2.0.7", "2.0.6", "ready", null, "nothing", false],
] as const)("re-check: %s", (_name, version, shown, mode, dismissed, show, notify) => {
  expect(recheckDecision(version, { shown, mode }, dismissed)).toEqual({ show, notify });
});

test.each([
  ["https://quenlow.com/orvane/download/", "en", "https://quenlow.com/en/orvane/download/"],
  ["https://quenlow.com/en/orvane/download/", "en", "https://quenlow.com/en/orvane/download/"],
  ["https://quenlow.com/orvane/download/", "ja", "https://quenlow.com/orvane/download/"],
  ["https://example.org/orvane/", "en", "https://example.org/orvane/"],
] as const)("localizeSiteUrl(%s, %s)", (url, lang, expected) => {
  expect(localizeSiteUrl(url, lang)).toBe(expected);
});
