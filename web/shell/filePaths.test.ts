import { fileNameOf } from "./filePaths";

test("file names", () => {
  expect(fileNameOf("/home/u/Pictures/a b.png")).toBe("a b.png");
  expect(fileNameOf("C:\\Users\\u\\rec.mp4")).toBe("rec.mp4");
  expect(fileNameOf("mixed/dir\\last")).toBe("last");
  expect(fileNameOf("plain")).toBe("plain");
});
