// The page in headless Chromium: over the simulator bridge (identify, program with progress, Escape, verify,
// save flash as a download, register read, write and the automatic read, settings kept), the Web Serial code
// path against a stand-in navigator.serial, which transport the page picks, and screenshots in both languages.
//   node tests/web/chromium_test.mjs BUILD_WEB_DIR TAMRIN_SIM
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { readFileSync, writeFileSync, mkdtempSync, mkdirSync, rmSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { launch } from "./cdp.mjs";
import { config7F, serveFolder, startSimulator, sourceDir } from "./harness.mjs";

const [buildArg, simPath] = process.argv.slice(2);
const buildDir = resolve(buildArg || "build-web");
const blinkPath = join(sourceDir, "examples", "blink.hex");
const cliPath = join(simPath, "..", "velmo-cli");

const el = (id) => `document.querySelector('[data-id="${id}"]')`;
const textOf = (id) => `(${el(id)}.value !== undefined && ${el(id)}.tagName !== 'BUTTON' ? ${el(id)}.value : ${el(id)}.textContent)`;
const click = (page, id) => page.eval(`${el(id)}.click(), true`);
const status = (page) => page.eval(`${el(108)}.textContent`);

async function withPage(lang, f, { downloads, standIn } = {}) {
  const browser = await launch({ lang, downloads });
  const web = await serveFolder(buildDir);
  const errors = [];
  browser.page.on("Runtime.exceptionThrown", (p) => errors.push(JSON.stringify(p.exceptionDetails).slice(0, 400)));
  browser.page.on("Log.entryAdded", (p) => { if (p.entry.level === "error") errors.push(p.entry.text); });
  await browser.page.send("Log.enable");
  try {
    if (standIn) {
      await browser.page.send("Page.addScriptToEvaluateOnNewDocument", { source: standIn });
    }
    await f(browser.page, web.url, errors);
  } catch (e) {
    // What the page showed when it went wrong.
    const shown = await browser.page.eval(`(document.querySelector('[data-id="108"]') || {}).textContent + " | " +
      [...document.querySelectorAll("dialog")].map((d) => d.textContent).join("; ") + " | " + document.body.className`).catch(() => "");
    e.message += ` (status | prompts | page: ${shown}; errors: ${errors.join("; ")})`;
    throw e;
  } finally {
    await browser.close();
    await web.close();
  }
}

// Stored settings put in place from a page of the same origin that is not the program, which would save its
// own when it goes.
async function storeSettings(page, url, items) {
  await page.send("Page.navigate", { url: url + "blank" });
  await page.until("document.readyState === 'complete'", "the blank page");
  await page.eval(`(() => { const items = ${JSON.stringify(items)}; for (const k in items) localStorage.setItem(k, items[k]); return true; })()`);
}

async function open(page, url) {
  await page.send("Page.navigate", { url });
  await page.until("!!(globalThis.velmoPage && velmoPage.module)", "the page's program");
}

// Picks the file through the page's own chooser, as the user does.
async function chooseFile(page, path) {
  await click(page, 7);
  await page.until("document.querySelector('dialog.file input[type=file]')", "the file chooser");
  const { root } = await page.send("DOM.getDocument", { depth: -1, pierce: true });
  const { nodeId } = await page.send("DOM.querySelector", { nodeId: root.nodeId, selector: "dialog.file input[type=file]" });
  await page.send("DOM.setFileInputFiles", { nodeId, files: [path] });
  await page.until(`${el(105)}.value === "/uploads/${path.slice(path.lastIndexOf("/") + 1)}"`, "the path field");
}

async function pickAddress(page, name) {
  await page.eval(`(() => { const s = ${el(102)}.querySelector('select');
    const i = [...s.options].findIndex((o) => new RegExp('^${name}\\\\b').test(o.text));
    s.selectedIndex = i; s.dispatchEvent(new Event('change')); return i; })()`);
  await page.until(`${el(102)}.querySelector('input').value.startsWith("${name}")`, name);
}

// The open message box's text, after its OK has closed it.
async function answerMessage(page) {
  await page.until("!!document.querySelector('dialog.message[open]')", "a message box");
  const text = await page.eval("document.querySelector('dialog.message p').textContent");
  await page.eval("document.querySelector('dialog.message button').click(), true");
  await page.until("!document.querySelector('dialog[open]')", "the message box closed");
  return text;
}

async function screenshot(page, name) {
  const shot = await page.send("Page.captureScreenshot", { format: "png" });
  // Beside the page's folder, not in it: nothing of the tests is hosted with the page.
  const folder = `${buildDir}-screenshots`;
  mkdirSync(folder, { recursive: true });
  const path = join(folder, name);
  writeFileSync(path, Buffer.from(shot.data, "base64"));
  return path;
}

test("over the simulator bridge: the whole dialog", async () => {
  const sim = await startSimulator(simPath, ["--latency-ms", "1", "--moving"]);
  const downloads = mkdtempSync(join(tmpdir(), "velmo-downloads-"));
  try {
    await withPage("en-US", async (page, url, errors) => {
      // The settings as a user left them: Program without starting the application.
      await storeSettings(page, url, { "velmo.Config": config7F });
      await open(page, `${url}?sim=${encodeURIComponent(sim.address)}`);
      await page.until(`${el(106)}.textContent === "Detected: PIC16F1459"`, "the probe");
      assert.equal(await page.eval("document.getElementById('via').textContent"), `Connection: simulator at ${sim.address}`);
      assert.equal(await page.eval(`${el(11)}.disabled`), true, "no application to jump to");
      await screenshot(page, "en.png");

      await chooseFile(page, blinkPath);
      await page.eval(`(() => { const v = velmoPage.view, shown = v.progress.bind(v); globalThis.seen = [];
        v.progress = (d, t, on) => { if (on) seen.push([d, t, document.body.classList.contains("busy"), v.form.inert]); shown(d, t, on); }; })()`);
      await click(page, 9);
      await page.until(`${el(108)}.textContent === "Programmed and compared"`, "programming", 60000);
      const seen = await page.eval("seen");
      assert.ok(seen.length >= 240, `progress per block (${seen.length})`);
      assert.ok(seen.every(([, , busy, inert]) => busy && inert), "busy and inert while it runs");
      assert.equal(await page.eval("document.querySelector('progress').hidden"), true, "the bar hides afterwards");

      // Escape stops it between two blocks.
      await page.eval("seen = [], true");
      await click(page, 9);
      await page.until("seen.length >= 10", "programming again");
      await page.send("Input.dispatchKeyEvent", { type: "keyDown", key: "Escape", code: "Escape", windowsVirtualKeyCode: 27 });
      await page.until(`${el(108)}.textContent.startsWith("Cancelled after ")`, "the cancel");
      assert.match(await status(page), /the chip holds a partial program/);
      // The same words in the page's message box, which waits for its OK.
      assert.match(await answerMessage(page), /^Cancelled after \d+ of \d+ blocks \(block 0x[0-9A-F]{4}\)/);

      await click(page, 9);
      await page.until(`${el(108)}.textContent === "Programmed and compared"`, "programming", 60000);
      await click(page, 10);
      await page.until(`${el(108)}.textContent === "Verified: identical"`, "verify", 60000);
      assert.equal(await answerMessage(page), "Successful");

      // Save flash: the page's own name prompt, then the browser's download.
      await click(page, 8);
      await page.until("document.querySelector('dialog.file input[type=text]')", "the save prompt");
      await page.eval(`(() => { const d = document.querySelector('dialog.file'); d.querySelector('input').value = 'saved.hex';
        d.querySelectorAll('button')[0].click(); return true; })()`);
      await page.until(`${el(108)}.textContent.startsWith("Saved ")`, "the save", 60000);
      const file = join(downloads, "saved.hex");
      const end = Date.now() + 10000;
      while (!existsSync(file) && Date.now() < end) await new Promise((r) => setTimeout(r, 50));
      assert.ok(existsSync(file), "the download arrived");
      const saved = readFileSync(file, "latin1");
      assert.match(saved, /^:10040000052A/);
      assert.match(saved, /:00000001FF\r\n$/);

      // Registers: write LATA, read it back, its bit 5 box; then TMR0, which counts, read ten times a second.
      await pickAddress(page, "LATA");
      await page.eval(`(() => { const f = ${el(104)}; f.value = "20"; f.dispatchEvent(new Event("input")); return true; })()`);
      await click(page, 5);
      await click(page, 4);
      await page.until(`${el(103)}.value === "20"`, "LATA read back");
      assert.equal(await page.eval(`${el(21)}.querySelector('input').checked`), true, "bit 5");
      await pickAddress(page, "TMR0");
      const first = await page.until(`${el(103)}.value !== "" && ${el(103)}.value !== "20" && ${el(103)}.value`, "an automatic read");
      await page.until(`${el(103)}.value !== "${first}"`, "the next automatic read, without a click");

      assert.deepEqual(errors, []);
      // Leaving the page closes the dialog: the link lets the pty go and the settings are kept.
      await page.send("Page.navigate", { url: "about:blank" });
      await new Promise((r) => setTimeout(r, 300));
      await page.send("Page.navigate", { url });
      await page.until("globalThis.velmoPage", "the page again");
      assert.equal(await page.eval(`localStorage.getItem("velmo.HexFileName")`), "/uploads/blink.hex");
      assert.match(await page.eval(`localStorage.getItem("velmo.Config")`), /^[0-9A-F]{28}$/);
    }, { downloads });

    // The download holds what velmo-cli reads from the same chip.
    const mine = join(downloads, "cli.hex");
    const r = spawnSync(cliPath, ["--port", sim.pty, "read", mine], { encoding: "utf8" });
    assert.equal(r.status, 0, r.stderr);
    assert.equal(readFileSync(join(downloads, "saved.hex"), "latin1"), readFileSync(mine, "latin1"));
  } finally {
    rmSync(downloads, { recursive: true, force: true });
    await sim.stop();
  }
});

test("German from the browser's language", async () => {
  const sim = await startSimulator(simPath, ["--latency-ms", "1"]);
  try {
    await withPage("de-DE", async (page, url) => {
      await open(page, `${url}?sim=${encodeURIComponent(sim.address)}`);
      await page.until(`${el(106)}.textContent === "Erkannt: PIC16F1459"`, "the probe");
      assert.equal(await page.eval(`${el(9)}.firstChild.nodeValue`), "Programmieren");
      assert.equal(await page.eval("document.documentElement.lang"), "de");
      await screenshot(page, "de.png");
    });
  } finally {
    await sim.stop();
  }
});

test("Web Serial: the chooser, the granted port, a device change, against a stand-in navigator.serial", async () => {
  const sim = await startSimulator(simPath, ["--latency-ms", "1"]);
  const standIn = `globalThis.velmoStandInBridge = ${JSON.stringify(sim.address)};\n` +
    readFileSync(join(sourceDir, "tests", "web", "serial_standin.js"), "utf8");
  try {
    await withPage("en-US", async (page, url, errors) => {
      await storeSettings(page, url, { "velmo.Config": config7F, "velmo.page.UsbFilters": "04D8:000A" });
      await open(page, url);
      assert.equal(await page.eval("document.getElementById('via').textContent"), "Connection: Web Serial");
      assert.equal(await page.eval(`${el(101)}.options.length`), 0, "nothing granted yet");
      await page.eval("document.getElementById('connect').click(), true");
      await page.until(`${el(101)}.options.length === 1`, "the granted port in the list");
      assert.equal(await page.eval(`${el(101)}.options[0].text`), "Web Serial 1");
      assert.deepEqual(await page.eval("navigator.serial.chooserFilters"), [[{ usbVendorId: 0x04d8, usbProductId: 0x000a }]]);
      await page.until(`${el(106)}.textContent === "Detected: PIC16F1459"`, "the probe over Web Serial");

      await chooseFile(page, blinkPath);
      await click(page, 9);
      await page.until(`${el(108)}.textContent === "Programmed and compared"`, "programming over Web Serial", 60000);

      // Unplugged: the port goes from the list, the chip label empties, the buttons go off.
      await page.eval("navigator.serial.unplug(), true");
      await page.until(`${el(101)}.options.length === 0 && ${el(106)}.textContent === "" && ${el(9)}.disabled`, "the device change");
      // A page that is opened again finds the port it was given (getPorts).
      await page.eval("navigator.serial.granted = true");
      await open(page, url);
      await page.until(`${el(106)}.textContent === "Detected: PIC16F1459"`, "the remembered port");
      assert.deepEqual(errors, []);
    }, { standIn });
  } finally {
    await sim.stop();
  }
});

test("the transport the page picks, and says", async () => {
  const noSerial = "Object.defineProperty(Navigator.prototype, 'serial', { configurable: true, get: () => undefined });";
  const rows = [
    { name: "Web Serial where the browser has it", search: "", standIn: null, via: "Connection: Web Serial", connect: true },
    { name: "WebUSB where only that is there", search: "", standIn: noSerial, via: "Connection: WebUSB (USB CDC)", connect: true },
    { name: "the simulator when asked", search: "?sim=ws://127.0.0.1:9/", standIn: null, via: "Connection: simulator at ws://127.0.0.1:9/", connect: false },
    { name: "an address that is no WebSocket", search: "?sim=http://example.org/", standIn: null, via: "Not a WebSocket address: http://example.org/", connect: false },
  ];
  for (const row of rows) {
    await withPage("en-US", async (page, url) => {
      await open(page, url + row.search);
      assert.equal(await page.eval("document.getElementById('via').textContent"), row.via, row.name);
      assert.equal(await page.eval("!document.getElementById('connect').hidden"), row.connect, row.name);
    }, { standIn: row.standIn });
  }
});
