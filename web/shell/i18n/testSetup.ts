// A page renders only once its language's texts have arrived; component tests
// render at once, so every test file starts from that point too. (Files run
// under the node environment have no page and no language.)
if (typeof window !== "undefined") {
  const { whenLanguageReady } = await import("./index");
  await new Promise<void>((done, failed) => whenLanguageReady(done, failed));
}
export {};
