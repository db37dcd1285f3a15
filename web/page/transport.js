// The page's transports: the bytes of one serial port, from a granted Web Serial port (or WebUSB through the
// polyfill's same interface) or from a simulator bridge's WebSocket. The program's port backend
// (web/web_port.cpp) calls open, write, read, discard and close; every call that waits returns a promise.
"use strict";

// OpenFailure kinds, as web/web_port.cpp hands them on.
const kOpenOk = 0, kMissing = 1, kBusy = 3, kPermission = 4, kOther = 5;

// What arrived and has not been read yet, with one waiting reader at a time.
class ByteQueue {
  constructor() { this.chunks = []; this.length = 0; this.wake = null; }
  push(bytes) {
    if (bytes.length === 0) return;
    this.chunks.push(bytes);
    this.length += bytes.length;
    if (this.wake) this.wake();
  }
  clear() { const n = this.length; this.chunks = []; this.length = 0; return n; }
  take(n) {
    n = Math.min(n, this.length);
    const out = new Uint8Array(n);
    let at = 0;
    while (at < n) {
      const c = this.chunks[0];
      const k = Math.min(c.length, n - at);
      out.set(c.subarray(0, k), at);
      at += k;
      if (k === c.length) this.chunks.shift(); else this.chunks[0] = c.subarray(k);
    }
    this.length -= n;
    return out;
  }
  // Resolves once n bytes are there or ms have passed, whichever is first; true when they are there.
  until(n, ms, alive) {
    if (this.length >= n || !alive()) return Promise.resolve(this.length >= n);
    return new Promise((resolve) => {
      const timer = setTimeout(() => { this.wake = null; resolve(false); }, ms);
      this.wake = () => {
        if (this.length < n && alive()) return;
        clearTimeout(timer);
        this.wake = null;
        resolve(this.length >= n);
      };
    });
  }
}

// What both transports share: reads with a deadline and the drain after a failed transfer.
class Transport {
  constructor(kind) { this.kind = kind; this.input = new ByteQueue(); this.live = false; }
  async read(n, timeoutMs) {
    await this.input.until(n, timeoutMs, () => this.live);
    return this.input.take(n);
  }
  // Whatever the device still sends: a first byte within firstMs, then until settleMs of quiet, at most limitMs.
  async discard(firstMs, settleMs, limitMs) {
    if (!this.live) return 0;
    const end = performance.now() + limitMs;
    let thrown = 0;
    let wait = firstMs;
    for (;;) {
      const left = end - performance.now();
      if (left <= 0 || !this.live) break;
      const before = this.input.length;
      await this.input.until(before + 1, Math.min(wait, left), () => this.live);
      if (this.input.length === before) break;
      thrown += this.input.clear();
      wait = settleMs;
    }
    thrown += this.input.clear();
    this.flushDevice();
    return thrown;
  }
  // The device went away: a read that waits for it ends now.
  lost() { this.live = false; if (this.input.wake) this.input.wake(); }
  open() { return Promise.resolve(kMissing); }
  write() { return Promise.resolve(0); }
  close() {}
  flushDevice() {}
  ports() { return []; }
}

// A simulator bridge: binary frames are the bytes, one connection is one open of the port, the text frame
// "flush" drops what the bridge holds unread.
class SocketTransport extends Transport {
  constructor(url, WebSocketClass) {
    super("websocket");
    this.url = url;
    this.WebSocketClass = WebSocketClass || globalThis.WebSocket;
    this.socket = null;
  }
  open(device) {
    if (device !== this.url) return Promise.resolve(kMissing);
    this.close();
    return new Promise((resolve) => {
      let ws;
      try { ws = new this.WebSocketClass(this.url); } catch (e) { resolve(kMissing); return; }
      ws.binaryType = "arraybuffer";
      let opened = false;
      ws.onopen = () => { opened = true; this.socket = ws; this.live = true; this.input.clear(); resolve(kOpenOk); };
      ws.onmessage = (m) => { if (ws === this.socket && typeof m.data !== "string") this.input.push(new Uint8Array(m.data)); };
      ws.onerror = () => { if (!opened) resolve(kMissing); };
      ws.onclose = () => {
        if (!opened) { resolve(kMissing); return; }
        if (ws === this.socket) this.lost();
      };
    });
  }
  // A socket takes the bytes at once: the program need not wait for it.
  writeNow(bytes) {
    if (!this.live || this.socket.readyState !== 1) return 0;
    this.socket.send(bytes.slice());
    return bytes.length;
  }
  write(bytes) { return Promise.resolve(this.writeNow(bytes)); }
  flushDevice() { if (this.live) this.socket.send("flush"); }
  close() {
    if (this.socket) { const ws = this.socket; this.socket = null; ws.onmessage = null; ws.close(); }
    this.live = false;
    this.input.clear();
  }
}

// Granted serial ports: navigator.serial, or the polyfill's serial over WebUSB, which has the same interface.
class SerialTransport extends Transport {
  constructor(serial, kind) {
    super(kind);
    this.serial = serial;
    this.granted = [];
    this.port = null;
    this.reader = null;
    this.closing = Promise.resolve();
  }
  async refresh() { this.granted = await this.serial.getPorts(); return this.granted; }
  ports() {
    return this.granted.map((p) => (typeof p.getInfo === "function" ? p.getInfo() : {}));
  }
  // The browser's chooser; the port joins the granted ones.
  async request(filters) {
    const port = await this.serial.requestPort(filters && filters.length ? { filters } : {});
    if (!this.granted.includes(port)) this.granted.push(port);
    return port;
  }
  // "webserial:<n>" (web/web_platform.cpp) and any name ending in n: the granted port n, as the port list numbers them.
  async open(device) {
    const m = /(\d+)$/.exec(device);
    const port = m ? this.granted[Number(m[1])] : undefined;
    if (!port) return kMissing;
    await this.closing;
    try {
      await port.open({ baudRate: 115200, bufferSize: 4096 });
    } catch (e) {
      if (e && e.name === "SecurityError") return kPermission;
      if (e && (e.name === "InvalidStateError" || e.name === "NetworkError")) return kBusy;
      return kOther;
    }
    this.port = port;
    this.live = true;
    this.input.clear();
    this.pump(port);
    return kOpenOk;
  }
  async pump(port) {
    try {
      this.reader = port.readable.getReader();
      for (;;) {
        const { value, done } = await this.reader.read();
        if (done) break;
        if (value) this.input.push(value);
      }
    } catch (e) {
      // The device went away or the read was cancelled by close.
    }
    if (this.port === port) this.lost();
  }
  async write(bytes, timeoutMs) {
    if (!this.live) return 0;
    let writer;
    try {
      writer = this.port.writable.getWriter();
      let timer;
      const timeout = new Promise((resolve) => { timer = setTimeout(() => resolve(false), timeoutMs); });
      const ok = await Promise.race([writer.write(bytes).then(() => true), timeout]);
      clearTimeout(timer);
      return ok ? bytes.length : 0;
    } catch (e) {
      return 0;
    } finally {
      if (writer) writer.releaseLock();
    }
  }
  close() {
    const port = this.port, reader = this.reader;
    this.port = null; this.reader = null; this.live = false;
    this.input.clear();
    if (!port) return;
    this.closing = (async () => {
      try { if (reader) await reader.cancel(); } catch (e) {}
      try { if (reader) reader.releaseLock(); } catch (e) {}
      try { await port.close(); } catch (e) {}
    })();
  }
}

// Which transport the page uses: the simulator with ?sim=ws://…, else Web Serial, else WebUSB through the
// polyfill, else none. The page says which (never silently).
function chooseTransport(search, nav, polyfill) {
  const sim = new URLSearchParams(search).get("sim");
  if (sim !== null) {
    if (!/^wss?:\/\//.test(sim)) return { kind: "bad-sim", sim };
    return { kind: "websocket", sim, transport: new SocketTransport(sim) };
  }
  if (nav && nav.serial) return { kind: "serial", transport: new SerialTransport(nav.serial, "serial") };
  if (nav && nav.usb && polyfill && polyfill.serial) {
    return { kind: "webusb", transport: new SerialTransport(polyfill.serial, "webusb") };
  }
  return { kind: "none", transport: new Transport("none") };
}

if (typeof module !== "undefined") module.exports = { ByteQueue, SocketTransport, SerialTransport, Transport, chooseTransport };
