// The page's files (what the browser downloads: HTML, CSS, scripts, the
// program and the icon), each gzip -9 as bench/web_bench.mjs measures them,
// must together stay within the budget in bytes.
// node page_size_test.mjs WEB_BUILD BUDGET_BYTES
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { gzipSync } from "node:zlib";

const [dir, budgetArg] = process.argv.slice(2);
const budget = Number(budgetArg);
if (!dir || !(budget > 0)) { console.error("usage: page_size_test.mjs WEB_BUILD BUDGET_BYTES"); process.exit(2); }
const rows = [];
for (const f of readdirSync(dir).sort()) {
  const p = join(dir, f);
  if (!statSync(p).isFile() || !/\.(html|css|js|wasm|png)$/.test(f)) continue;
  const bytes = readFileSync(p);
  rows.push([f, bytes.length, gzipSync(bytes, { level: 9 }).length]);
}
const total = rows.reduce((sum, [, , gz]) => sum + gz, 0);
for (const [f, raw, gz] of rows) console.log(`${f.padEnd(24)} ${String(raw).padStart(8)} ${String(gz).padStart(8)}`);
console.log(`${"together".padEnd(24)} ${"".padStart(8)} ${String(total).padStart(8)} of ${budget}`);
// The program and its runtime must be among them, or the sum says nothing.
for (const f of ["index.html", "velmo.js", "velmo.wasm"]) {
  if (!rows.some(([name]) => name === f)) { console.error(`${f} is missing from ${dir}`); process.exit(1); }
}
if (total > budget) { console.error(`the page is ${total} bytes gzip, over its budget of ${budget}`); process.exit(1); }
