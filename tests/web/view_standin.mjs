// A stand-in for the page's view (web/page/dialog.js) in node: it keeps what the backend draws, answers the
// prompts from a script, and lets a test act as the user would. The program is loaded from build-web/node.
import { createRequire } from "node:module";
import { readFileSync } from "node:fs";

// The page's own event queue and event numbers.
const { EventQueue, Ev } = createRequire(import.meta.url)("../../web/page/dialog.js");
export { Ev };

export class StandInView extends EventQueue {
  constructor() {
    super();
    this.controls = new Map();
    this.messages = [];
    this.progressCalls = [];
    this.downloads = [];
    this.popupAnswers = [];
    this.fileAnswers = [];
    this.onProgress = null;
    this.isBusy = false;
    this.files = null;
    this.hasEnded = false;
    this.whenShown = new Promise((r) => { this.markShown = r; });
    this.whenEnded = new Promise((r) => { this.markEnded = r; });
    this.waiters = [];
  }
  // --- the backend's side ---
  baseUnits() { return [6, 13]; }
  size() {}
  caption(t) { this.title = t; }
  add(id, kind, caption, x, y, w, h, style) {
    if (id >= 0) this.controls.set(id, { kind, text: caption, enabled: !(style & 1), visible: !(style & 0x10000), checked: false, items: [], selection: -1 });
  }
  text(id, t) { const c = this.controls.get(id); if (c) c.text = t; this.changed(); }
  state(id, what, v) {
    const c = this.controls.get(id);
    if (!c) return;
    if (what === 0) c.enabled = !!v; else if (what === 1) c.visible = !!v; else if (what === 2) c.checked = !!v;
    this.changed();
  }
  comboReset(id) { const c = this.controls.get(id); if (c) { c.items = []; c.selection = -1; } }
  comboAdd(id, t) { const c = this.controls.get(id); if (c) c.items.push(t); }
  comboSelect(id, i) { const c = this.controls.get(id); if (c) c.selection = i; }
  toolTip() {}
  progress(done, total, visible) {
    if (visible) this.progressCalls.push([done, total]);
    if (visible && this.onProgress) this.onProgress(done, total);
  }
  busy(on) { this.isBusy = !!on; }
  beep() {}
  shown() { this.markShown(); }
  ended() { this.hasEnded = true; this.markEnded(); }
  download(path) { this.downloads.push({ path, bytes: this.files.get(path) }); this.files.remove(path); }
  messageBox(type, title, text) { this.messages.push({ type, title, text }); this.changed(); return Promise.resolve(); }
  popupMenu(index, items, checked) {
    this.lastPopup = { index, items, checked };
    return Promise.resolve(this.popupAnswers.length ? this.popupAnswers.shift() : 0);
  }
  fileDialog(save, filters, initial) {
    this.lastFileDialog = { save, filters, initial };
    return Promise.resolve(this.fileAnswers.length ? this.fileAnswers.shift() : null);
  }
  // --- the test's side (push, from the queue, acts as the user) ---
  click(id) { this.push({ kind: Ev.Click, id }); }
  type(id, text) { const c = this.controls.get(id); if (c) c.text = text; this.push({ kind: Ev.Text, id, text }); }
  select(id, index) { this.push({ kind: Ev.Select, id, value: index }); }
  // Leaves the page: resolves once the dialog has ended.
  close() { this.push({ kind: Ev.Close }); return this.whenEnded; }
  get(id) { return this.controls.get(id); }
  changed() { for (const w of this.waiters.splice(0)) w(); }
  // Resolves when cond() holds, checked after every change; rejects after ms.
  until(cond, what, ms = 15000) {
    return new Promise((resolve, reject) => {
      const end = Date.now() + ms;
      const check = () => {
        if (cond()) { resolve(); return; }
        if (Date.now() > end) { reject(new Error("timed out waiting for " + what)); return; }
        this.waiters.push(check);
        setTimeout(() => this.changed(), 50);
      };
      check();
    });
  }
}

// A localStorage for node, as the browser's.
export class StandInStorage {
  constructor(values = {}) { this.map = new Map(Object.entries(values)); }
  getItem(k) { return this.map.has(k) ? this.map.get(k) : null; }
  setItem(k, v) { this.map.set(k, String(v)); }
  removeItem(k) { this.map.delete(k); }
}

// Starts build-web/node/<name>.js with the view, storage and transport; resolves once the dialog shows.
export async function startProgram(buildDir, name, { view, storage, transport, lang = "en", sim } = {}) {
  globalThis.localStorage = storage || new StandInStorage();
  const require = createRequire(import.meta.url);
  const create = require(`${buildDir}/node/${name}.js`);
  const module = await create({
    // Node has fetch, which the loader would try on a file path.
    wasmBinary: readFileSync(`${buildDir}/node/${name}.wasm`),
    velmoView: view,
    velmoTransport: transport || { ports: () => [], open: async () => 1, close() {}, write: async () => 0, read: async () => new Uint8Array(0), discard: async () => 0 },
    velmoLanguage: lang,
    velmoSim: sim,
    print: () => {},
    printErr: (t) => process.stderr.write(t + "\n"),
  });
  view.files = module.velmoFiles;
  await view.whenShown;
  return module;
}
