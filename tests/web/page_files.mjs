// The files the browser downloads for the page, each with its size and its size gzip -9: what index.html
// names (scripts, style sheet, icon), what those scripts import, and the program velmo.js fetches.
// Files of older builds lying beside them are not the page's and are not counted.
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { gzipSync } from "node:zlib";

export function pageFiles(dir) {
  const names = ["index.html"];
  const add = (name) => { if (!names.includes(name)) names.push(name); };
  const html = readFileSync(join(dir, "index.html"), "utf8");
  for (const m of html.matchAll(/\b(?:src|href)="([^"]+)"/g)) add(m[1]);
  add("velmo.wasm");
  // Module scripts import others ("./web-serial-polyfill.js"); follow them.
  for (let i = 0; i < names.length; ++i) {
    if (!names[i].endsWith(".js") || !existsSync(join(dir, names[i]))) continue;
    const text = readFileSync(join(dir, names[i]), "utf8");
    for (const m of text.matchAll(/\bfrom\s*["']\.\/([^"']+)["']/g)) add(m[1]);
  }
  return names.map((name) => {
    const path = join(dir, name);
    if (!existsSync(path)) return { name, missing: true };
    const bytes = readFileSync(path);
    return { name, raw: bytes.length, gzip: gzipSync(bytes, { level: 9 }).length };
  });
}
