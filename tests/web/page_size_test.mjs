// The page's files (what the browser downloads: HTML, CSS, scripts, the
// program and the icon), each gzip -9 as bench/web_bench.mjs measures them,
// must together stay within the budget in bytes.
// node page_size_test.mjs WEB_BUILD BUDGET_BYTES
import { pageFiles } from "./page_files.mjs";

const [dir, budgetArg] = process.argv.slice(2);
const budget = Number(budgetArg);
if (!dir || !(budget > 0)) { console.error("usage: page_size_test.mjs WEB_BUILD BUDGET_BYTES"); process.exit(2); }
const files = pageFiles(dir);
const missing = files.filter((f) => f.missing).map((f) => f.name);
if (missing.length) { console.error(`the page names files that are missing from ${dir}: ${missing.join(", ")}`); process.exit(1); }
const total = files.reduce((sum, f) => sum + f.gzip, 0);
for (const f of files) console.log(`${f.name.padEnd(24)} ${String(f.raw).padStart(8)} ${String(f.gzip).padStart(8)}`);
console.log(`${"together".padEnd(24)} ${"".padStart(8)} ${String(total).padStart(8)} of ${budget}`);
// The program and its runtime must be among them, or the sum says nothing.
for (const f of ["velmo.js", "velmo.wasm", "page.js"]) {
  if (!files.some((row) => row.name === f)) { console.error(`index.html does not load ${f}`); process.exit(1); }
}
if (total > budget) { console.error(`the page is ${total} bytes gzip, over its budget of ${budget}`); process.exit(1); }
