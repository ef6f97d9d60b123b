import { execFileSync } from "node:child_process";
import { mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { allAvailable, gated, isAvailable } from "./availability";
import { commandKinds, pendingServices, unbuiltCommands, type CommandName } from "./commands";
import { installFakeBridge } from "./fakeBridge";

const built = (Object.keys(commandKinds) as CommandName[]).find((c) => !unbuiltCommands.includes(c))!;
const pendingCall = `plugin:${pendingServices[0]}|anything` as const;

describe("what the build found", () => {
  // Every command has a body now; one a test treats as unbuilt stands for
  // a command no module fills.
  let bridge: ReturnType<typeof installFakeBridge>;
  const unbuilt = "open_save_folder" satisfies CommandName;
  beforeEach(() => {
    bridge = installFakeBridge();
    bridge.unbuilt(unbuilt);
  });
  afterEach(() => bridge.uninstall());

  test.each([
    ["a command some module fills", built, true],
    ["a command no module fills", unbuilt, false],
    ["a call of a built shell service", "plugin:dialog|message", true],
    ["a call of a service registered without a body", pendingCall, false],
  ] as const)("%s", (_, call, available) => {
    expect(isAvailable(call)).toBe(available);
  });

  test("a control needs every one of its calls", () => {
    expect(allAvailable([built, "plugin:opener|open_url"])).toBe(true);
    expect(allAvailable([built, unbuilt])).toBe(false);
  });

  test("a built control keeps its own state and tooltip; an unbuilt one is off and says so", () => {
    expect(gated(built, { title: "Open", disabled: false })).toEqual({ disabled: false, title: "Open" });
    expect(gated(built, { title: "Open", disabled: true })).toEqual({ disabled: true, title: "Open" });
    expect(gated(built)).toEqual({ disabled: false, title: undefined });
    expect(gated([built, unbuilt], { title: "Open" })).toEqual({ disabled: true, title: "Not available yet" });
  });

  test("a call a page test answers counts as built until the fake bridge goes", () => {
    bridge.handle(unbuilt, () => null as never);
    bridge.handleService(pendingCall, () => null);
    expect(isAvailable(unbuilt) && isAvailable(pendingCall)).toBe(true);
    bridge.uninstall();
    expect(isAvailable(pendingCall)).toBe(false);
    expect(isAvailable(unbuilt)).toBe(true);
  });
});

// The generator reads the back end's sources for the bodies its modules fill.
describe("the generated lists", () => {
  const script = resolve(__dirname, "../../scripts/gen-commands.mjs");
  let dir: string;
  const put = (path: string, text: string) => {
    mkdirSync(dirname(join(dir, path)), { recursive: true });
    writeFileSync(join(dir, path), text);
  };
  const generate = () =>
    execFileSync("node", [script, "--table", join(dir, "table.txt"), "--src", join(dir, "src"), "--ts", join(dir, "out.ts")], {
      cwd: dir,
      encoding: "utf8",
      stdio: "pipe",
    });
  const lists = () => {
    const text = readFileSync(join(dir, "out.ts"), "utf8");
    const unbuiltList = /unbuiltCommands: readonly CommandName\[\] = \[([^\]]*)\]/.exec(text)![1];
    const services = /pendingServices: readonly string\[\] = (\[[^\]]*\])/.exec(text)![1];
    return { unbuilt: [...unbuiltList.matchAll(/"([^"]+)"/g)].map((m) => m[1]), pending: JSON.parse(services) as string[] };
  };

  beforeEach(() => {
    dir = mkdtempSync(join(tmpdir(), "gen-commands-"));
    put("table.txt", "== 1 One\nopen_a sync -> null\nopen_b sync path:text -> null\nopen_c async -> flag\n");
    put("src/app/service_commands.cpp", 'constexpr std::string_view k_pending_services[] = { "drag", "updater" };\n');
    put("src/commands/module.h", "#define ORVANE_BODY(fill, command) (fill).body(#command, &Bodies::command)\n");
  });
  afterEach(() => rmSync(dir, { recursive: true, force: true }));

  test("bodies filled on one line or across lines count; the rest are listed unbuilt", () => {
    put("src/one/module.cpp", "ORVANE_BODY(fill, open_a) = [] {};\n");
    put("src/two/deep/module.cpp", "ORVANE_BODY(\n    fill,\n    open_c) = [] {};\n// open_b is for later\n");
    generate();
    expect(lists()).toEqual({ unbuilt: ["open_b"], pending: ["drag", "updater"] });
  });

  test.each([
    ["a body filled without the macro", 'fill.body("open_a", &Bodies::open_a) = x;', /filled without ORVANE_BODY/],
    ["a fill of a name the table lacks", "ORVANE_BODY(fill, open_z) = x;", /open_z, which is no command/],
  ])("%s stops the build", (_, line, message) => {
    put("src/one/module.cpp", line + "\n");
    expect(generate).toThrow(message);
  });

  test("a back end without the pending services list stops the build", () => {
    put("src/app/service_commands.cpp", "// nothing pending\n");
    expect(generate).toThrow(/no k_pending_services list/);
  });
});
