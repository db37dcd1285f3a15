// A stand-in for navigator.serial, put into the page before its scripts run: one "USB" port whose bytes go
// to a simulator bridge's WebSocket. Nothing can show the browser a real serial device here, so this is
// how the page's Web Serial code path (chooser, getPorts, open, the streams, close, connect and disconnect
// events) meets a chip. The test sets globalThis.velmoStandInBridge to the bridge's address first.
(() => {
  const bridge = globalThis.velmoStandInBridge;
  class StandInPort {
    constructor() { this.ws = null; this.readable = null; this.writable = null; this.opens = 0; }
    getInfo() { return { usbVendorId: 0x04d8, usbProductId: 0x000a }; }
    open(options) {
      if (this.ws) return Promise.reject(new DOMException("The port is already open.", "InvalidStateError"));
      if (!options || typeof options.baudRate !== "number") return Promise.reject(new TypeError("baudRate"));
      return new Promise((resolve, reject) => {
        const ws = new WebSocket(bridge);
        ws.binaryType = "arraybuffer";
        ws.onerror = () => reject(new DOMException("Failed to open serial port.", "NetworkError"));
        ws.onopen = () => {
          this.ws = ws;
          ++this.opens;
          let feed;
          this.readable = new ReadableStream({ start: (c) => { feed = c; }, cancel: () => {} });
          ws.onmessage = (m) => { try { feed.enqueue(new Uint8Array(m.data)); } catch (e) {} };
          ws.onclose = () => { try { feed.close(); } catch (e) {} };
          this.writable = new WritableStream({ write: (chunk) => { ws.send(chunk); } });
          resolve();
        };
      });
    }
    async close() {
      if (!this.ws) throw new DOMException("The port is already closed.", "InvalidStateError");
      this.ws.close();
      this.ws = null;
      this.readable = null;
      this.writable = null;
    }
  }
  class StandInSerial extends EventTarget {
    // The grant outlives a reload of the page, as the browser's does.
    constructor() { super(); this.port = new StandInPort(); this.chooserFilters = []; }
    get granted() { return sessionStorage.getItem("velmoStandInGranted") === "1"; }
    set granted(on) { if (on) sessionStorage.setItem("velmoStandInGranted", "1"); else sessionStorage.removeItem("velmoStandInGranted"); }
    async getPorts() { return this.granted ? [this.port] : []; }
    async requestPort(options) {
      this.chooserFilters.push(options && options.filters ? options.filters : []);
      this.granted = true;
      return this.port;
    }
    // The test's hands: the board unplugged.
    unplug() {
      this.granted = false;
      if (this.port.ws) this.port.ws.close();
      this.dispatchEvent(new Event("disconnect"));
    }
  }
  Object.defineProperty(Navigator.prototype, "serial", { configurable: true, get: () => standIn });
  const standIn = new StandInSerial();
})();
