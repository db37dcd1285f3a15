// What the web tests start around the page: tamrin-sim on a pty, the WebSocket bridge to it, a static server.
import { spawn } from "node:child_process";
import { createRequire } from "node:module";
import { createServer } from "node:http";
import { readFileSync, existsSync } from "node:fs";
import { join, extname, dirname } from "node:path";
import { fileURLToPath } from "node:url";

// A node without its own WebSocket client (before 22, or 20 without the flag) uses Debian's node-ws.
if (typeof globalThis.WebSocket === "undefined") {
  try {
    globalThis.WebSocket = createRequire(import.meta.url)("/usr/share/nodejs/ws").WebSocket;
  } catch (e) {
    // The tests that need one say so when they start.
  }
}

export const sourceDir = join(dirname(fileURLToPath(import.meta.url)), "..", "..");

// The stored options "Program" without starting the application, so that Verify and Save flash can follow.
export const config7F = "000000000000000000003C7F7D0A";

const types = { ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css",
                ".wasm": "application/wasm", ".hex": "text/plain" };

// Serves dir on 127.0.0.1 (a free port); the page's own files only.
export async function serveFolder(dir) {
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, "http://x").pathname);
    // An empty page of the same origin, for what a test does before the program loads.
    if (path === "/blank") { res.writeHead(200, { "Content-Type": "text/html" }); res.end("<!DOCTYPE html><title>blank</title><link rel=icon href=velmo.png>"); return; }
    const file = join(dir, path === "/" ? "index.html" : path.replace(/^\/+/, ""));
    if (!file.startsWith(dir) || !existsSync(file) || path.includes("..")) { res.writeHead(404); res.end(); return; }
    res.writeHead(200, { "Content-Type": types[extname(file)] || "application/octet-stream", "Cache-Control": "no-store" });
    res.end(readFileSync(file));
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  return { url: `http://127.0.0.1:${server.address().port}/`, close: () => new Promise((r) => server.close(r)) };
}

function firstLine(proc, what) {
  return new Promise((resolve, reject) => {
    let out = "", err = "";
    const timer = setTimeout(() => reject(new Error(`${what} did not start: ${err}`)), 20000);
    proc.stdout.on("data", (d) => {
      out += d;
      const nl = out.indexOf("\n");
      if (nl >= 0) { clearTimeout(timer); resolve(out.slice(0, nl).trim()); }
    });
    proc.stderr.on("data", (d) => { err += d; });
    proc.on("exit", (code) => { clearTimeout(timer); reject(new Error(`${what} ended (${code}): ${err}`)); });
  });
}

// tamrin-sim with args, then the bridge to its pty; stop() ends both.
export async function startSimulator(simPath, args = []) {
  const sim = spawn(simPath, ["--chip", "1459", ...args], { stdio: ["ignore", "pipe", "pipe"] });
  const pty = await firstLine(sim, "tamrin-sim");
  const python = existsSync("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  const bridge = spawn(python, [join(sourceDir, "web", "sim_bridge.py"), "--device", pty], { stdio: ["ignore", "pipe", "pipe"] });
  let address;
  try { address = await firstLine(bridge, "sim_bridge"); } catch (e) { sim.kill(); throw e; }
  const stop = async () => {
    for (const p of [bridge, sim]) {
      if (p.exitCode === null) { p.kill("SIGTERM"); await new Promise((r) => { p.on("exit", r); setTimeout(r, 3000); }); }
    }
  };
  return { pty, address, sim, bridge, stop };
}
