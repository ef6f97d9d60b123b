import { seqAfter } from "./seqPaste";

describe("the sequence paste", () => {
  it.each([
    ["newest first to oldest first keeps the queue, reversed", { mode: "lifo", remaining: 2, items: ["b", "a"] }, "fifo", { mode: "fifo", remaining: 2, items: ["a", "b"] }],
    ["turning it off empties it", { mode: "fifo", remaining: 2, items: ["a", "b"] }, "off", { mode: "off", remaining: 0, items: [] }],
    ["turning it on starts empty", { mode: "off", remaining: 0, items: [] }, "lifo", { mode: "lifo", remaining: 0, items: [] }],
  ])("sequence button: %s", (_what, status, mode, after) => {
    expect(seqAfter(status, mode)).toEqual(after);
  });
});
