// What the image editor's save asks of the library: the saved file's entry
// and thumbnail read again, and every failure leaving the list as it was.
import type { CaptureEntry } from "../shell/commands";
import { installFakeBridge, type FakeBridge } from "../shell/fakeBridge";
import { createLibraryStore, libraryListingOf, loadThumbnail, prefetchThumbnails, type LibraryStore } from "./store";
import { thumbKey } from "./thumbnails";

const entry = (name: string, modified: number): CaptureEntry => ({
  path: `/shots/${name}`, file_name: name, size_bytes: 10, modified_unix_ms: modified, created_unix_ms: 1, width: 4, height: 3,
});

let bridge: FakeBridge;
let store: LibraryStore;
beforeEach(() => {
  bridge = installFakeBridge();
  store = createLibraryStore();
  store.entries = [entry("a.png", 1), entry("b.png", 1)];
});
afterEach(() => bridge.uninstall());

const thumbCalls = () => bridge.calls.filter((c) => c.command === "get_thumbnail").map((c) => c.args);
const refusal = () => Promise.reject("gone");

describe("refreshing one library entry after a save", () => {
  test.each([
    { name: "a new picture is fetched at the size the cards last asked for", lastSize: 384, cached: false, thumb: () => "data:new", asked: [384], shownModified: 2 },
    { name: "no card shown yet: no thumbnail asked", lastSize: 0, cached: false, thumb: () => "data:new", asked: [], shownModified: 2 },
    { name: "an already cached thumbnail is not asked again", lastSize: 384, cached: true, thumb: () => "data:new", asked: [], shownModified: 2 },
    { name: "a refused thumbnail still brings the new entry", lastSize: 384, cached: false, thumb: refusal, asked: [384], shownModified: 2 },
  ])("$name", async ({ lastSize, cached, thumb, asked, shownModified }) => {
    store.lastThumbSize = lastSize;
    const key = thumbKey("/shots/b.png", 2, 384);
    if (cached) store.thumbs.set(key, "data:old");
    bridge.handle("capture_entry", () => entry("b.png", 2));
    bridge.handle("get_thumbnail", thumb as () => string);
    await libraryListingOf(store).refresh!("/shots/b.png");
    expect(thumbCalls().map((a) => a.maxSize)).toEqual(asked);
    expect(store.entries.map((e) => [e.file_name, e.modified_unix_ms])).toEqual([["a.png", 1], ["b.png", shownModified]]);
    if (asked.length > 0 && thumb !== refusal) expect(store.thumbs.get(key)).toBe("data:new");
    if (cached) expect(store.thumbs.get(key)).toBe("data:old");
  });

  test.each([
    ["the file is no longer there", () => null],
    ["the entry cannot be read", refusal],
  ])("%s: the list is left as it was and nothing is thrown", async (_name, answer) => {
    store.lastThumbSize = 384;
    const before = store.entries;
    bridge.handle("capture_entry", answer as () => null);
    await expect(libraryListingOf(store).refresh!("/shots/b.png")).resolves.toBeUndefined();
    expect(store.entries).toBe(before);
    expect(thumbCalls()).toEqual([]);
  });
});

describe("thumbnails asked ahead of the grid", () => {
  test("a thumbnail in flight is asked once, whoever asks for it, and is cached when it comes", async () => {
    let answer: (url: string) => void = () => {};
    bridge.handle("get_thumbnail", () => new Promise<string>((resolve) => (answer = resolve)));
    const b = store.entries[1];
    prefetchThumbnails(store, [b], 384);
    const byCard = loadThumbnail(store, b, 384);
    expect(thumbCalls()).toEqual([{ path: "/shots/b.png", maxSize: 384 }]);
    expect(store.lastThumbSize).toBe(384);
    answer("data:b");
    await expect(byCard).resolves.toBe("data:b");
    expect(store.thumbs.get(thumbKey(b.path, b.modified_unix_ms, 384))).toBe("data:b");
    await expect(loadThumbnail(store, b, 384)).resolves.toBe("data:b");
    expect(thumbCalls()).toHaveLength(1);
  });

  test("a refused thumbnail is not kept: the card's next ask goes to the back end again", async () => {
    bridge.handle("get_thumbnail", () => Promise.reject("busy"));
    const a = store.entries[0];
    await expect(loadThumbnail(store, a, 256)).rejects.toBe("busy");
    bridge.handle("get_thumbnail", () => "data:a");
    await expect(loadThumbnail(store, a, 256)).resolves.toBe("data:a");
    expect(thumbCalls()).toHaveLength(2);
  });
});
