// A small DevTools-protocol client: starts Debian's Chromium headless with a fresh profile and drives one page.
// Nothing here downloads a browser; without /usr/bin/chromium (or $CHROMIUM) the caller skips.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import "./harness.mjs";  // a WebSocket client where node has none

export function chromiumPath() {
  const p = process.env.CHROMIUM || "/usr/bin/chromium";
  return existsSync(p) ? p : null;
}

export async function launch({ lang = "en-US", downloads } = {}) {
  const profile = mkdtempSync(join(tmpdir(), "velmo-chromium-"));
  const args = [
    "--headless=new", "--disable-gpu", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync", "--disable-default-apps", "--mute-audio",
    `--user-data-dir=${profile}`, "--remote-debugging-port=0", `--lang=${lang}`, `--accept-lang=${lang}`, "--window-size=800,600",
    "about:blank",
  ];
  // The sandbox needs user namespaces that root does not get; only then it goes.
  if (process.getuid && process.getuid() === 0) args.unshift("--no-sandbox");
  const proc = spawn(chromiumPath(), args, { stdio: ["ignore", "ignore", "pipe"], env: { ...process.env, LANGUAGE: lang.replace("-", "_") } });
  const endpoint = await new Promise((resolve, reject) => {
    let text = "";
    const timer = setTimeout(() => reject(new Error("chromium did not start: " + text)), 30000);
    proc.stderr.on("data", (d) => {
      text += d;
      const m = /DevTools listening on (ws:\/\/\S+)/.exec(text);
      if (m) { clearTimeout(timer); resolve(m[1]); }
    });
    proc.on("exit", (code) => { clearTimeout(timer); reject(new Error(`chromium ended (${code}): ${text}`)); });
  });
  const browser = await connect(endpoint);
  const { targetId } = await browser.send("Target.createTarget", { url: "about:blank" });
  const { sessionId } = await browser.send("Target.attachToTarget", { targetId, flatten: true });
  const page = browser.session(sessionId);
  await page.send("Page.enable");
  await page.send("Runtime.enable");
  if (downloads) await browser.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads, eventsEnabled: true });
  const close = async () => {
    try { await browser.send("Browser.close"); } catch (e) {}
    await new Promise((r) => { if (proc.exitCode !== null) r(); else proc.on("exit", r); setTimeout(r, 5000); });
    if (proc.exitCode === null) proc.kill("SIGKILL");
    rmSync(profile, { recursive: true, force: true });
  };
  return { browser, page, close };
}

async function connect(url) {
  const ws = new WebSocket(url);
  await new Promise((resolve, reject) => { ws.onopen = resolve; ws.onerror = reject; });
  let next = 1;
  const pending = new Map();
  const listeners = [];
  ws.onmessage = (m) => {
    const msg = JSON.parse(m.data);
    if (msg.id && pending.has(msg.id)) {
      const { resolve, reject } = pending.get(msg.id);
      pending.delete(msg.id);
      if (msg.error) reject(new Error(msg.error.message)); else resolve(msg.result);
    } else if (msg.method) {
      for (const l of [...listeners]) l(msg);
    }
  };
  const sendOn = (sessionId) => (method, params = {}) => new Promise((resolve, reject) => {
    const id = next++;
    pending.set(id, { resolve, reject });
    ws.send(JSON.stringify(sessionId ? { id, method, params, sessionId } : { id, method, params }));
  });
  const makeSession = (sessionId) => ({
    send: sendOn(sessionId),
    // The next event of this name (and matching test) on this session.
    waitFor(method, test = () => true, ms = 20000) {
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => { remove(); reject(new Error("no " + method)); }, ms);
        const l = (msg) => {
          if (msg.method === method && msg.sessionId === sessionId && test(msg.params)) { remove(); clearTimeout(timer); resolve(msg.params); }
        };
        const remove = () => { const i = listeners.indexOf(l); if (i >= 0) listeners.splice(i, 1); };
        listeners.push(l);
      });
    },
    on(method, f) { listeners.push((msg) => { if (msg.method === method && msg.sessionId === sessionId) f(msg.params); }); },
    // Evaluates an expression (awaiting a promise) in the page; its value, or throws what it threw.
    async eval(expression) {
      const r = await sendOn(sessionId)("Runtime.evaluate", { expression, awaitPromise: true, returnByValue: true });
      if (r.exceptionDetails) throw new Error(r.exceptionDetails.exception ? r.exceptionDetails.exception.description : r.exceptionDetails.text);
      return r.result.value;
    },
    // Polls cond (an expression) in the page until it is truthy.
    async until(cond, what, ms = 20000) {
      const end = Date.now() + ms;
      for (;;) {
        const v = await this.eval(cond).catch(() => false);
        if (v) return v;
        if (Date.now() > end) throw new Error("timed out waiting for " + (what || cond));
        await new Promise((r) => setTimeout(r, 20));
      }
    },
  });
  const browser = makeSession(undefined);
  browser.session = makeSession;
  return browser;
}
