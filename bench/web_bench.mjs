// The web page's speed against the desktop's, measured, not asserted:
//   node bench/web_bench.mjs BUILD_WEB_DIR TAMRIN_SIM VELMO_CLI [RUNS]
// - Program examples/blink.hex (options 0x7F: written and compared) on tamrin-sim at 1 ms latency: velmo-cli
//   on the pty, the page's program in node and the page in headless Chromium through the bridge; medians and
//   the ratios to velmo-cli.
// - The page in Chromium: first contentful paint, and the first probe's end (the chip label) after the load.
// - The page's files, each and together, gzip -9.
import { spawnSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { join, resolve, dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { createRequire } from "node:module";

const here = dirname(fileURLToPath(import.meta.url));
const { launch, chromiumPath } = await import(join(here, "..", "tests", "web", "cdp.mjs"));
const { config7F, serveFolder, startSimulator, sourceDir } = await import(join(here, "..", "tests", "web", "harness.mjs"));
const { pageFiles } = await import(join(here, "..", "tests", "web", "page_files.mjs"));
const { StandInView, StandInStorage, startProgram } = await import(join(here, "..", "tests", "web", "view_standin.mjs"));
const { SocketTransport } = createRequire(import.meta.url)(join(sourceDir, "web", "page", "transport.js"));

const [buildArg, simPath, cliPath, runsArg] = process.argv.slice(2);
const buildDir = resolve(buildArg || "build-web");
const runs = Number(runsArg || 5);
const blinkPath = join(sourceDir, "examples", "blink.hex");
const blink = readFileSync(blinkPath);
const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
const simArgs = ["--latency-ms", "1"];

async function cliTimes() {
  const sim = await startSimulator(simPath, simArgs);
  const times = [];
  try {
    for (let i = 0; i < runs; ++i) {
      const t0 = performance.now();
      const r = spawnSync(cliPath, ["--port", sim.pty, "--program-options", "0x7F", "program", blinkPath], { encoding: "utf8" });
      times.push(performance.now() - t0);
      if (r.status !== 0) throw new Error("velmo-cli: " + r.stderr);
    }
  } finally { await sim.stop(); }
  return times;
}

async function nodeTimes() {
  const sim = await startSimulator(simPath, simArgs);
  const view = new StandInView();
  const transport = new SocketTransport(sim.address);
  const times = [];
  try {
    const module = await startProgram(buildDir, "velmo-port", { view, transport, sim: sim.address, storage: new StandInStorage({ "velmo.Config": config7F }) });
    await view.until(() => view.get(106).text.startsWith("Detected"), "the probe");
    module.velmoFiles.put("/uploads/blink.hex", blink);
    view.type(105, "/uploads/blink.hex");
    for (let i = 0; i < runs; ++i) {
      view.get(108).text = "";
      const t0 = performance.now();
      view.click(9);
      await view.until(() => view.get(108).text === "Programmed and compared", "programming", 60000);
      times.push(performance.now() - t0);
    }
    await view.close();
  } finally { transport.close(); await sim.stop(); }
  return times;
}

async function chromiumTimes() {
  const sim = await startSimulator(simPath, simArgs);
  const web = await serveFolder(buildDir);
  const browser = await launch({});
  const page = browser.page;
  const result = { program: [], paint: null, probe: null };
  try {
    await page.send("Page.navigate", { url: web.url + "blank" });
    await page.until("document.readyState === 'complete'");
    await page.eval(`localStorage.setItem("velmo.Config", "${config7F}"), true`);
    // When the dialog showed, and when the first probe had named the chip.
    await page.send("Page.addScriptToEvaluateOnNewDocument", { source: `
      const watch = new MutationObserver(() => {
        const label = document.querySelector('[data-id="106"]');
        if (!globalThis.shownAt && document.body && document.body.classList.contains("ready")) globalThis.shownAt = performance.now();
        if (label && label.textContent && !globalThis.probedAt) { globalThis.probedAt = performance.now(); watch.disconnect(); }
      });
      watch.observe(document, { subtree: true, childList: true, characterData: true, attributes: true });` });
    await page.send("Page.navigate", { url: `${web.url}?sim=${encodeURIComponent(sim.address)}` });
    await page.until(`(document.querySelector('[data-id="106"]') || {}).textContent === "Detected: PIC16F1459"`, "the probe");
    result.paint = await page.eval("(performance.getEntriesByName('first-contentful-paint')[0] || {}).startTime");
    result.probe = await page.eval("globalThis.probedAt || null");
    result.shown = await page.eval("globalThis.shownAt || null");
    const hex = JSON.stringify(blink.toString("latin1"));
    await page.eval(`(() => { velmoPage.module.velmoFiles.put("/uploads/blink.hex", new TextEncoder().encode(${hex})); const f = document.querySelector('[data-id="105"]');
      f.value = "/uploads/blink.hex"; f.dispatchEvent(new Event("input")); return true; })()`);
    for (let i = 0; i < runs; ++i) {
      // Timed in the page, from the click to the status line's change.
      const ms = await page.eval(`new Promise((resolve) => {
        const status = document.querySelector('[data-id="108"]'); status.textContent = "";
        const t0 = performance.now();
        const watch = new MutationObserver(() => { if (status.textContent === "Programmed and compared") { watch.disconnect(); resolve(performance.now() - t0); } });
        watch.observe(status, { childList: true, characterData: true, subtree: true });
        document.querySelector('[data-id="9"]').click();
      })`);
      result.program.push(ms);
    }
  } finally { await browser.close(); await web.close(); await sim.stop(); }
  return result;
}

const cli = await cliTimes();
const node = await nodeTimes();
console.log(`program blink.hex at 1 ms latency, median of ${runs}:`);
console.log(`  velmo-cli           ${median(cli).toFixed(0)} ms`);
console.log(`  page in node        ${median(node).toFixed(0)} ms   ${(median(node) / median(cli)).toFixed(2)}x velmo-cli`);
if (chromiumPath()) {
  const c = await chromiumTimes();
  console.log(`  page in Chromium    ${median(c.program).toFixed(0)} ms   ${(median(c.program) / median(cli)).toFixed(2)}x velmo-cli`);
  console.log(`page in Chromium: first contentful paint ${c.paint === undefined ? "?" : c.paint.toFixed(0)} ms after navigation, ` +
              `dialog shown at ${c.shown ? c.shown.toFixed(0) : "?"} ms, first probe done at ${c.probe ? c.probe.toFixed(0) : "?"} ms ` +
              `(${c.shown && c.probe ? (c.probe - c.shown).toFixed(0) : "?"} ms after the dialog showed; the probe timer is 500 ms)`);
}
let total = 0;
console.log("the page's files (bytes, gzip -9):");
for (const f of pageFiles(buildDir)) {
  if (f.missing) { console.log(`  ${f.name.padEnd(24)} missing`); continue; }
  total += f.gzip;
  console.log(`  ${f.name.padEnd(24)} ${String(f.raw).padStart(8)} ${String(f.gzip).padStart(8)}`);
}
console.log(`  ${"together".padEnd(24)} ${"".padStart(8)} ${String(total).padStart(8)}`);
