import { errorText } from "./errorText";

class Refused extends Error {}

test.each([
  ["a back end's rejection", "no such file", "no such file"],
  ["an Error", new Error("render failed"), "render failed"],
  ["an Error subclass, without its name", new Refused("denied"), "denied"],
  ["an empty Error", new Error(), ""],
  ["a number", 42, "42"],
  ["nothing", undefined, "undefined"],
  ["an object with its own text", { toString: () => "custom" }, "custom"],
])("%s reads %j", (_, error, text) => {
  expect(errorText(error)).toBe(text);
});
