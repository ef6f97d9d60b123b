import { createEditorGuards, type GuardSource, type UnsavedReason } from "./guards";

type Fake = GuardSource & {
  state: { loaded: boolean; unsaved: boolean; saving: Promise<boolean> | null; opened: number; answer: boolean };
  asked: UnsavedReason[];
};

function source(patch: Partial<Fake["state"]> = {}): Fake {
  const state = { loaded: true, unsaved: false, saving: null as Promise<boolean> | null, opened: 1, answer: true, ...patch };
  const asked: UnsavedReason[] = [];
  return {
    state,
    asked,
    loaded: () => state.loaded,
    unsaved: () => state.unsaved,
    saving: () => state.saving,
    opened: () => state.opened,
    ask: async (reason) => {
      asked.push(reason);
      return state.answer;
    },
  };
}

function deferred() {
  let resolve: (saved: boolean) => void = () => {};
  const promise = new Promise<boolean>((r) => (resolve = r));
  return { promise, resolve };
}

describe("the quit guard", () => {
  test.each([
    { name: "loading or error screen", patch: { loaded: false, unsaved: true }, pending: false, confirm: true, asked: [] },
    { name: "nothing unsaved", patch: {}, pending: false, confirm: true, asked: [] },
    { name: "unsaved, the user discards", patch: { unsaved: true }, pending: true, confirm: true, asked: ["quit"] },
    { name: "unsaved, the user stays", patch: { unsaved: true, answer: false }, pending: true, confirm: false, asked: ["quit"] },
  ])("$name", async ({ patch, pending, confirm, asked }) => {
    const s = source(patch);
    const guards = createEditorGuards(s);
    expect(guards.quit.pending()).toBe(pending);
    expect(await guards.quit.confirm()).toBe(confirm);
    expect(s.asked).toEqual(asked);
  });

  test("a save in flight counts as pending, and confirm waits for it", async () => {
    const save = deferred();
    const s = source({ unsaved: true, saving: save.promise });
    const guards = createEditorGuards(s);
    expect(guards.quit.pending()).toBe(true);
    const answer = guards.quit.confirm();
    // The save wrote the file: the state the file holds is the current one.
    s.state.unsaved = false;
    s.state.saving = null;
    save.resolve(true);
    expect(await answer).toBe(true);
    expect(s.asked).toEqual([]);
  });

  test("after a save, edits made meanwhile are still asked about", async () => {
    const save = deferred();
    const s = source({ unsaved: true, saving: save.promise });
    const answer = createEditorGuards(s).quit.confirm();
    s.state.saving = null;
    save.resolve(true);
    expect(await answer).toBe(true);
    expect(s.asked).toEqual(["quit"]);
  });

  test.each([
    { name: "the save failed", saved: false, reopened: false },
    { name: "another image was opened meanwhile", saved: true, reopened: true },
  ])("stays without asking when $name", async ({ saved, reopened }) => {
    const save = deferred();
    const s = source({ unsaved: true, saving: save.promise });
    const answer = createEditorGuards(s).quit.confirm();
    if (reopened) s.state.opened += 1;
    save.resolve(saved);
    expect(await answer).toBe(false);
    expect(s.asked).toEqual([]);
  });

  test("one question at a time: a second check answers stay, and the mark clears afterwards", async () => {
    let answer: (discard: boolean) => void = () => {};
    const s = source({ unsaved: true });
    s.ask = (reason) => {
      s.asked.push(reason);
      return new Promise((r) => (answer = r));
    };
    const guards = createEditorGuards(s);
    const first = guards.quit.confirm();
    await Promise.resolve();
    s.state.unsaved = false;
    // The open question keeps the guard pending even with nothing unsaved.
    expect(guards.quit.pending()).toBe(true);
    expect(await guards.quit.confirm()).toBe(false);
    expect(await guards.leave()).toBe(false);
    answer(true);
    expect(await first).toBe(true);
    expect(guards.quit.pending()).toBe(false);
    expect(s.asked).toEqual(["quit"]);
  });

  test("a question that fails counts as stay and clears the mark", async () => {
    const s = source({ unsaved: true });
    s.ask = () => Promise.reject(new Error("no dialog"));
    const guards = createEditorGuards(s);
    expect(await guards.quit.confirm()).toBe(false);
    s.state.unsaved = false;
    expect(guards.quit.pending()).toBe(false);
  });
});

test("the leave guard asks its own question and lets the editor go when nothing is lost", async () => {
  const s = source({ unsaved: true, answer: false });
  const guards = createEditorGuards(s);
  expect(await guards.leave()).toBe(false);
  expect(s.asked).toEqual(["leave"]);
  s.state.unsaved = false;
  expect(await guards.leave()).toBe(true);
  expect(s.asked).toEqual(["leave"]);
});
