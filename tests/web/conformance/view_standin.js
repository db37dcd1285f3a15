// The view for the event-gate conformance cases in node: draws nothing, queues what the driver does, answers
// every prompt at once. Loaded before the program (--pre-js).
Module.velmoView = {
  queue: [],
  waiter: null,
  push(e) { e.at = performance.now(); this.queue.push(e); if (this.waiter) { const w = this.waiter; this.waiter = null; w(1); } },
  take() { return this.queue.shift() || null; },
  wait(ms) {
    if (this.queue.length) return Promise.resolve(1);
    return new Promise((resolve) => {
      let timer = null;
      this.waiter = (v) => { if (timer !== null) clearTimeout(timer); resolve(v); };
      if (ms >= 0) timer = setTimeout(() => { this.waiter = null; resolve(0); }, ms);
    });
  },
  baseUnits() { return [6, 13]; },
  size() {}, caption() {}, add() {}, text() {}, state() {}, comboReset() {}, comboAdd() {}, comboSelect() {},
  toolTip() {}, progress() {}, busy() {}, beep() {}, shown() {}, ended() {}, download() {},
  messageBox() { return Promise.resolve(); },
  popupMenu() { return Promise.resolve(0); },
  fileDialog() { return Promise.resolve(null); },
};
Module.velmoTransport = { ports: () => [] };
// Node has fetch, which the loader would try on a file path.
Module.wasmBinary = require("fs").readFileSync(require("path").join(__dirname, "web_gate_conformance.wasm"));
