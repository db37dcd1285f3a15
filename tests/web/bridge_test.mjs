// The page's program with its WebSocket transport, through the bridge to tamrin-sim: the simulator's faults
// give the same results and messages as velmo-cli gets from the same simulator.
//   node tests/web/bridge_test.mjs BUILD_WEB_DIR TAMRIN_SIM VELMO_CLI
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { readFileSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { createRequire } from "node:module";
import { StandInView, StandInStorage, startProgram } from "./view_standin.mjs";
import { config7F, sourceDir, startSimulator } from "./harness.mjs";

const [buildArg, simPath, cliPath] = process.argv.slice(2);
const buildDir = resolve(buildArg || "build-web");
const { SocketTransport } = createRequire(import.meta.url)(join(sourceDir, "web", "page", "transport.js"));
const blinkPath = join(sourceDir, "examples", "blink.hex");
const blink = readFileSync(blinkPath);
const ids = { saveFlash: 8, program: 9, chip: 106, status: 108, path: 105 };

// velmo-cli's message for the same job on a fresh simulator with the same options.
async function cliMessage(simArgs, job) {
  const sim = await startSimulator(simPath, simArgs);
  const work = mkdtempSync(join(tmpdir(), "velmo-web-cli-"));
  try {
    const args = job === "program" ? ["--program-options", "0x7F", "program", blinkPath] : ["read", join(work, "r.hex")];
    const r = spawnSync(cliPath, ["--port", sim.pty, ...args], { encoding: "utf8", env: { ...process.env, LC_ALL: "C", LANGUAGE: "" } });
    return { status: r.status, text: (r.stderr + r.stdout).trim() };
  } finally {
    rmSync(work, { recursive: true, force: true });
    await sim.stop();
  }
}

// The page's message box (or status line) for the job, over the bridge.
async function pageMessage(simArgs, job) {
  const sim = await startSimulator(simPath, simArgs);
  const view = new StandInView();
  const transport = new SocketTransport(sim.address);
  try {
    const module = await startProgram(buildDir, "velmo-port", {
      view, transport, sim: sim.address, storage: new StandInStorage({ "velmo.Config": config7F }),
    });
    await view.until(() => view.get(ids.chip).text.startsWith("Detected: "), "the probe over the bridge");
    if (job === "program") {
      module.velmoFiles.put("/uploads/blink.hex", blink);
      view.type(ids.path, "/uploads/blink.hex");
      view.click(ids.program);
    } else {
      view.fileAnswers.push("/downloads/flash.hex");
      view.click(ids.saveFlash);
    }
    await view.until(() => view.messages.length > 0 || /^(Programmed|Saved)/.test(view.get(ids.status).text), "the result");
    const text = view.messages.length ? view.messages[0].text : view.get(ids.status).text;
    await view.close();
    return { text, boxes: view.messages.length, downloads: view.downloads.length };
  } finally {
    transport.close();
    await sim.stop();
  }
}

const cases = [
  { name: "answering", sim: ["--latency-ms", "1"], job: "program", page: "Programmed and compared", cliStatus: 0 },
  { name: "no reply", sim: ["--no-reply-from", "50"], job: "program", want: "No answer from COM port" },
  { name: "late reply", sim: ["--late-reply", "50:250"], job: "program", want: "No answer from COM port" },
  { name: "status", sim: ["--status", "50:3"], job: "program", want: "PIC message: Wrong checksum" },
  { name: "short block", sim: ["--short-block", "20"], job: "read", want: "PIC: No read data" },
];

for (const c of cases) {
  test(`${c.name}: the page and velmo-cli agree`, async () => {
    const [cli, page] = [await cliMessage(c.sim, c.job), await pageMessage(c.sim, c.job)];
    if (c.want) {
      assert.notEqual(cli.status, 0, "velmo-cli failed");
      assert.ok(cli.text.includes(c.want), `velmo-cli said: ${cli.text}`);
      // The dialog goes on to say what the chip holds, as the desktop program's does.
      assert.ok(page.text === c.want || page.text.startsWith(c.want + "; "), `the page said: ${page.text}`);
      assert.equal(page.boxes, 1, "one message box");
      assert.equal(page.downloads, 0, "no file handed over after a failed read");
    } else {
      assert.equal(cli.status, c.cliStatus, `velmo-cli: ${cli.text}`);
      assert.equal(page.text, c.page);
      assert.equal(page.boxes, 0);
    }
  });
}

test("a request that is no WebSocket (a browser opening the address as a page) does not keep the device", async () => {
  const sim = await startSimulator(simPath, ["--latency-ms", "1"]);
  const page = new SocketTransport(sim.address);
  try {
    const plain = await fetch(sim.address.replace(/^ws:/, "http:"));
    assert.equal(plain.status, 426, "the bridge asks for an upgrade");
    await plain.arrayBuffer();
    assert.equal(await page.open(sim.address), 0, "the page opens the device after it");
  } finally {
    page.close();
    await sim.stop();
  }
});

test("the bridge locks the pty while a page has it open, as velmo does, and refuses a second page", async () => {
  const sim = await startSimulator(simPath, ["--latency-ms", "1"]);
  const first = new SocketTransport(sim.address);
  const second = new SocketTransport(sim.address);
  try {
    assert.equal(await first.open(sim.address), 0);
    const held = spawnSync(cliPath, ["--port", sim.pty, "identify"], { encoding: "utf8", env: { ...process.env, LC_ALL: "C" } });
    assert.notEqual(held.status, 0);
    assert.match(held.stderr, /^Cannot open COM port\n.*in use by another program/);
    // Refused before the handshake; a browser does not tell why, so the page takes it as a missing port.
    assert.equal(await second.open(sim.address), 1, "a second connection is refused");
    first.close();
    await new Promise((r) => setTimeout(r, 300));
    const free = spawnSync(cliPath, ["--port", sim.pty, "identify"], { encoding: "utf8" });
    assert.equal(free.status, 0, free.stderr);
  } finally {
    first.close();
    second.close();
    await sim.stop();
  }
});
