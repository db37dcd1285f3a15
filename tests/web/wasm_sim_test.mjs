// The page's program with the simulated chip in the same module: the dialog's scenarios through the web backend,
// its awaited prompts, the in-memory files and the settings in localStorage.
//   node tests/web/wasm_sim_test.mjs BUILD_WEB_DIR
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { StandInView, StandInStorage, startProgram, Ev } from "./view_standin.mjs";
import { config7F, sourceDir } from "./harness.mjs";

const buildDir = resolve(process.argv[2] || "build-web");
const blink = readFileSync(join(sourceDir, "examples", "blink.hex"));

const ids = { read: 4, write: 5, saveFlash: 8, program: 9, verify: 10, jump: 11, portList: 101, address: 102,
              readData: 103, writeData: 104, path: 105, chip: 106, status: 108, progress: 109 };

async function started(storage = new StandInStorage({ "velmo.Config": config7F }), lang = "en") {
  const view = new StandInView();
  const module = await startProgram(buildDir, "velmo-sim", { view, storage, lang });
  await view.until(() => view.get(ids.chip).text.startsWith(lang === "de" ? "Erkannt: " : "Detected: "), "the probe");
  return { view, module, storage };
}

function putFile(module, name, bytes) {
  assert.equal(module.velmoFiles.put("/uploads/" + name, bytes), true);
  return "/uploads/" + name;
}

// Without emscripten's file system, its JavaScript answers a file call with nothing, which reads as success:
// every file call must go to the page's own files (web/web_files.h). What the programs may still ask of
// JavaScript: the user ids (0, no files), getcwd (nothing there, which the C library takes as ENOENT: the
// working folder is the root), and the C library's printing to the console.
test("the programs leave no file call to emscripten's JavaScript", () => {
  const allowed = new Set(["___syscall_getuid32", "___syscall_geteuid32", "___syscall_getcwd", "_fd_write",
                           "_fd_fdstat_get", "___syscall_ioctl"]);
  for (const name of ["velmo-sim", "velmo-port"]) {
    const script = readFileSync(join(buildDir, "node", `${name}.js`), "latin1");
    const imports = /var asmLibraryArg=\{([^}]*)\}/.exec(script);
    assert.ok(imports, `${name}: the program's imports`);
    const calls = [...imports[1].matchAll(/:(_{1,3}(?:syscall|fd)_\w+)/g)].map((m) => m[1]);
    assert.deepEqual(calls.filter((f) => !allowed.has(f)), [], `${name}: file calls left to emscripten`);
  }
});

test("probe, program with progress, verify, save flash, and the saved file verifies", async () => {
  const { view, module, storage } = await started();
  assert.equal(view.get(ids.program).enabled, true);
  assert.equal(view.get(ids.jump).enabled, false, "no application yet");

  view.type(ids.path, putFile(module, "blink.hex", blink));
  view.click(ids.program);
  await view.until(() => view.get(ids.status).text === "Programmed and compared", "programming");
  assert.ok(view.progressCalls.length >= 240, `progress shown per block (${view.progressCalls.length})`);
  assert.deepEqual(view.messages, []);
  assert.equal(view.isBusy, false);

  view.click(ids.verify);
  await view.until(() => view.get(ids.status).text === "Verified: identical", "verify");

  view.fileAnswers.push("/downloads/flash.hex");
  view.click(ids.saveFlash);
  await view.until(() => view.downloads.length === 1, "the download");
  const saved = view.downloads[0];
  assert.equal(saved.path, "/downloads/flash.hex");
  assert.equal(module.velmoFiles.exists(saved.path), false, "handed over and removed");
  const text = new TextDecoder().decode(saved.bytes);
  assert.match(text, /^:10040000052A/, "the program's first record");
  assert.match(text, /:020000040001F9\r\n/, "the configuration block");
  assert.match(text, /:00000001FF\r\n$/);

  view.type(ids.path, putFile(module, "saved.hex", saved.bytes));
  view.get(ids.status).text = "";
  view.click(ids.verify);
  await view.until(() => view.get(ids.status).text === "Verified: identical", "verify of the saved file");

  await view.close();
  assert.match(storage.getItem("velmo.Config"), /^[0-9A-F]{28}$/);
  assert.equal(storage.getItem("velmo.HexFileName"), "/uploads/saved.hex");
});

test("Escape during programming stops it between two blocks and says what the chip holds", async () => {
  const { view, module } = await started();
  view.type(ids.path, putFile(module, "blink.hex", blink));
  view.onProgress = (done) => { if (done === 10) view.push({ kind: Ev.Escape }); };
  view.click(ids.program);
  await view.until(() => view.get(ids.status).text.startsWith("Cancelled after "), "the cancel");
  assert.match(view.get(ids.status).text, /^Cancelled after \d+ of \d+ blocks \(block 0x[0-9A-F]{4}\); the chip holds a partial program$/);
  assert.ok(view.progressCalls.length < 40, "stopped soon after the Escape");
  await view.close();
});

test("a bad HEX file is told in a warning box, with its line, in both languages", async () => {
  for (const [lang, want] of [["en", "Wrong checksum in Hex file (line 2)"], ["de", "Falsche Prüfsumme in Hex-Datei (Zeile 2)"]]) {
    const { view, module } = await started(new StandInStorage({ "velmo.Config": config7F }), lang);
    const bad = Buffer.from(":020000040000FA\r\n:02040000052ACC\r\n:00000001FF\r\n");
    view.type(ids.path, putFile(module, "bad.hex", bad));
    view.click(ids.program);
    await view.until(() => view.messages.length === 1, "the message box");
    assert.equal(view.messages[0].text, want);
    assert.equal(view.messages[0].type, 1, "warning icon");
    await view.close();
  }
});

test("a file too large for the page's files is refused, and reading it says so", async () => {
  const { view, module } = await started();
  const files = module.velmoFiles;
  assert.equal(files.put("/uploads/big.hex", new Uint8Array(files.limit() + 1)), false, "refused");
  // The view hands over a file too large by its size alone, without reading it.
  assert.equal(files.put("/uploads/huge.hex", 5 * 2 ** 30), false);
  for (const path of ["/uploads/big.hex", "/uploads/huge.hex"]) {
    assert.equal(files.exists(path), false);
    view.messages = [];
    view.type(ids.path, path);
    view.click(ids.program);
    await view.until(() => view.messages.length === 1, "the message box");
    assert.match(view.messages[0].text, new RegExp(`\\n${path}: too large for a HEX file`));
  }
  assert.ok(files.put("/uploads/big.hex", blink), "a file that fits takes the name back");
  assert.deepEqual(files.get("/uploads/big.hex"), new Uint8Array(blink));
  await view.close();
});

test("register read and write from the address list", async () => {
  const { view } = await started();
  const lata = view.get(ids.address).items.findIndex((t) => /^LATA\b/.test(t));
  assert.ok(lata >= 0, "LATA in the address list");
  view.select(ids.address, lata);
  await view.until(() => view.get(ids.read).enabled, "Read enabled for LATA");
  view.type(ids.writeData, "20");
  view.click(ids.write);
  view.click(ids.read);
  await view.until(() => view.get(ids.readData).text === "20", "the value read back");
  assert.equal(view.get(23 - 2).checked, true, "bit 5 box set");
  assert.deepEqual(view.messages, []);
  await view.close();
});

test("stored settings: hostile values are refused as a bad settings file's are", async () => {
  const storage = new StandInStorage({
    "velmo.Config": "ZZ00000000000000000000000000",       // no hex digits: not taken
    "velmo.HexFileName": "/uploads/a.hex\nConfig=00000000FF", // would be a second line: not taken
  });
  const { view } = await started(storage);
  assert.equal(view.get(ids.path).text, "", "the path with a line break was refused");
  assert.equal(view.get(ids.portList).selection >= -1, true);
  await view.close();
  assert.equal(storage.getItem("velmo.Config").slice(20), "3CFF7D0A", "the defaults, not the broken record");
});

test("option menu, Info and Jump to Application", async () => {
  const { view, module } = await started();
  // The Program button's menu shows the stored options checked; a pick toggles one.
  view.popupAnswers.push(16 + 7);
  view.push({ kind: Ev.OptionMenu, id: ids.program });
  await view.until(() => view.lastPopup !== undefined, "the option menu");
  assert.equal(view.lastPopup.index, 1);
  assert.equal(view.lastPopup.items.length, 8);
  assert.equal(view.lastPopup.checked, 0x7f);
  view.lastPopup = undefined;
  view.popupAnswers.push(0);
  view.push({ kind: Ev.OptionMenu, id: ids.program });
  await view.until(() => view.lastPopup !== undefined, "the option menu again");
  assert.equal(view.lastPopup.checked, 0xff, "Start Application now checked");

  view.click(6);
  await view.until(() => view.messages.length === 1, "Info");
  assert.match(view.messages[0].text, /Tamrin/);

  // With an application on the chip, Jump to Application hands it the chip.
  view.popupAnswers.push(16 + 7);
  view.push({ kind: Ev.OptionMenu, id: ids.program });
  view.type(ids.path, putFile(module, "blink.hex", blink));
  view.click(ids.program);
  await view.until(() => view.get(ids.status).text === "Programmed and compared", "programming");
  view.push({ kind: Ev.DeviceChange });
  await view.until(() => view.get(ids.jump).enabled, "Jump enabled after the next probe", 10000);
  view.click(ids.jump);
  await view.until(() => view.get(ids.status).text.startsWith("Application started"), "the jump");
  assert.equal(view.get(ids.chip).text, "", "the link closed");
  await view.close();
});
