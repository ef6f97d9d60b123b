// What the browser tests share: the shell host with its loopback transport,
// and the Chromium they drive.
import { spawn } from "node:child_process";
import { resolve } from "node:path";
import { after, before } from "node:test";
import { chromium } from "playwright-core";
import { chromiumArgs, chromiumPath } from "./chromium.mjs";

const here = new URL(".", import.meta.url).pathname;
export const hostPath = process.env.ORVANE_SHELL_HOST ?? resolve(here, "../../build/shell_host");
/** Where tests leave what a person may look at (screenshots). */
export const outputDir = process.env.ORVANE_TEST_OUTPUT ?? resolve(here, "../../build/test-output");

export { chromiumArgs, chromiumPath } from "./chromium.mjs";

/** Starts the shell host and reads "<port> <token>" from its first line. */
export function startHost() {
  return new Promise((resolveStart, rejectStart) => {
    const child = spawn(hostPath, ["--test-transport"], { stdio: ["ignore", "pipe", "inherit"] });
    let buffered = "";
    const timer = setTimeout(() => rejectStart(new Error("the shell host did not start in 15 s")), 15000);
    child.on("error", rejectStart);
    child.on("exit", (code) => rejectStart(new Error(`the shell host ended with ${code}`)));
    child.stdout.on("data", (chunk) => {
      buffered += chunk;
      const line = buffered.split("\n")[0];
      if (buffered.includes("\n")) {
        clearTimeout(timer);
        const [port, secret] = line.trim().split(" ");
        resolveStart({ child, port: Number(port), secret });
      }
    });
  });
}

/**
 * Starts the shell host and a headless Chromium before the file's tests and
 * ends both after them. The returned session's origin, token and browser are
 * set once the tests run.
 */
export function useHostAndBrowser() {
  const session = {};
  before(async () => {
    const started = await startHost();
    session.host = started.child;
    session.origin = `http://127.0.0.1:${started.port}`;
    session.token = started.secret;
    session.browser = await chromium.launch({ executablePath: chromiumPath, headless: true, args: chromiumArgs });
  });
  after(async () => {
    await session.browser?.close();
    session.host?.kill("SIGTERM");
  });
  return session;
}

/**
 * Reads a PNG screenshot inside the page: its size, how many distinct colours
 * it holds (a blank one holds few) and the RGB of the given device pixels.
 */
export function screenshotFigures(page, png, probes = []) {
  return page.evaluate(
    async ([base64, points]) => {
      const image = new Image();
      image.src = `data:image/png;base64,${base64}`;
      await image.decode();
      const canvas = document.createElement("canvas");
      canvas.width = image.width;
      canvas.height = image.height;
      const context = canvas.getContext("2d");
      context.drawImage(image, 0, 0);
      const data = context.getImageData(0, 0, image.width, image.height).data;
      const colours = new Set();
      for (let i = 0; i < data.length; i += 4) colours.add((data[i] << 16) | (data[i + 1] << 8) | data[i + 2]);
      const at = ([x, y]) => [...data.slice((y * image.width + x) * 4, (y * image.width + x) * 4 + 3)];
      return { width: image.width, height: image.height, colours: colours.size, probes: points.map(at) };
    },
    [png.toString("base64"), probes],
  );
}
