import { afterEach, describe, expect, it, vi } from "vitest";
import type { TypedInvoke } from "./commands";
import { answerTrayQuit, editorQuitGuard, onTrayQuitRequested, type EditorQuitGuard } from "./trayQuit";

function recordingInvoke(fail?: string) {
  const calls: Array<[string, unknown]> = [];
  const invoke = (async (name: string, args?: unknown) => {
    calls.push([name, args]);
    if (fail === name) throw new Error("refused");
    return null;
  }) as unknown as TypedInvoke;
  return { calls, invoke };
}

function guard(pending: () => boolean, confirm: () => Promise<boolean>): EditorQuitGuard {
  return { pending, confirm };
}

afterEach(() => {
  editorQuitGuard.current = null;
  vi.restoreAllMocks();
});

describe("answerTrayQuit", () => {
  const cases: Array<{
    name: string;
    guard: EditorQuitGuard | null;
    outcome: "quit" | "stay";
    calls: Array<[string, unknown]>;
  }> = [
    {
      name: "no editor: answers without hold",
      guard: null,
      outcome: "quit",
      calls: [["quit_request_answer", { gen: 3, hold: false }]],
    },
    {
      name: "editor with nothing unsaved",
      guard: guard(() => false, () => Promise.reject(new Error("never asked"))),
      outcome: "quit",
      calls: [["quit_request_answer", { gen: 3, hold: false }]],
    },
    {
      name: "unsaved work, user discards",
      guard: guard(() => true, () => Promise.resolve(true)),
      outcome: "quit",
      calls: [
        ["quit_request_answer", { gen: 3, hold: true }],
        ["quit_after_confirm", {}],
      ],
    },
    {
      name: "unsaved work, user stays",
      guard: guard(() => true, () => Promise.resolve(false)),
      outcome: "stay",
      calls: [["quit_request_answer", { gen: 3, hold: true }]],
    },
    {
      name: "pending throws: counts as unsaved; confirm rejects: stays",
      guard: guard(
        () => {
          throw new Error("broken");
        },
        () => Promise.reject(new Error("closed")),
      ),
      outcome: "stay",
      calls: [["quit_request_answer", { gen: 3, hold: true }]],
    },
  ];
  for (const c of cases) {
    it(c.name, async () => {
      const { calls, invoke } = recordingInvoke();
      await expect(answerTrayQuit(3, c.guard, invoke)).resolves.toBe(c.outcome);
      expect(calls).toEqual(c.calls);
    });
  }

  it("a refused answer rejects and the listener reports it with [quit]", async () => {
    const { invoke } = recordingInvoke("quit_request_answer");
    await expect(answerTrayQuit(1, null, invoke)).rejects.toThrow("refused");
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    editorQuitGuard.current = guard(() => false, () => Promise.resolve(true));
    await onTrayQuitRequested(7, invoke);
    expect(error).toHaveBeenCalledWith("[quit]", expect.any(Error));
  });
});
