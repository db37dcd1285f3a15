// Rewrites a wasm file's data as one segment: node one_data_segment.mjs FILE.wasm
//
// The optimizer cuts the program's static data into hundreds of segments
// around its runs of zeros, which saves raw bytes; but each segment costs a
// header of offsets that gzip cannot squeeze, while the zeros cost it almost
// nothing. One segment from the first byte to the last, the gaps zero as the
// memory starts, loads the same memory and is about 1 KB smaller compressed.
// Only the plain form is rewritten: active segments of memory 0 at constant
// offsets that do not overlap; anything else leaves the file as it is.
import { readFileSync, writeFileSync } from "node:fs";

const kDataSection = 11;
const kDataCountSection = 12;
// Gaps of zeros beyond this are left to the optimizer's segments.
const kMaxGap = 4096;

function readLeb(bytes, pos) {
  let value = 0, shift = 0, b;
  do {
    if (pos >= bytes.length) throw new Error("truncated number");
    b = bytes[pos++];
    value += (b & 0x7f) * 2 ** shift;
    shift += 7;
  } while (b & 0x80);
  return [value, pos];
}

function leb(value) {
  const out = [];
  do {
    let b = value % 128;
    value = Math.floor(value / 128);
    if (value) b |= 0x80;
    out.push(b);
  } while (value);
  return out;
}

// The segments of a data section's body, or null when one is not of the plain form.
function plainSegments(body) {
  let [count, pos] = readLeb(body, 0);
  const segments = [];
  while (count--) {
    if (body[pos++] !== 0 || body[pos++] !== 0x41) return null;  // active, memory 0, i32.const
    let offset, size;
    [offset, pos] = readLeb(body, pos);
    if (offset >= 2 ** 31 || body[pos++] !== 0x0b) return null;  // unsigned offset, then end
    [size, pos] = readLeb(body, pos);
    segments.push({ offset, bytes: body.subarray(pos, pos + size) });
    pos += size;
  }
  if (pos !== body.length) return null;
  segments.sort((a, b) => a.offset - b.offset);
  for (let i = 1; i < segments.length; ++i) {
    const end = segments[i - 1].offset + segments[i - 1].bytes.length;
    if (segments[i].offset < end || segments[i].offset - end > kMaxGap) return null;
  }
  return segments;
}

export function oneDataSegment(wasm) {
  if (wasm.length < 8 || wasm.readUInt32LE(0) !== 0x6d736100) throw new Error("not a wasm file");
  const sections = [];
  let pos = 8;
  while (pos < wasm.length) {
    const id = wasm[pos];
    const [size, start] = readLeb(wasm, pos + 1);
    if (start + size > wasm.length) throw new Error("truncated section");
    sections.push({ id, raw: wasm.subarray(pos, start + size), body: wasm.subarray(start, start + size) });
    pos = start + size;
  }
  const data = sections.find((s) => s.id === kDataSection);
  const segments = data && plainSegments(data.body);
  if (!segments || segments.length < 2) return wasm;
  const first = segments[0].offset;
  const last = segments[segments.length - 1];
  const memory = Buffer.alloc(last.offset + last.bytes.length - first);
  for (const s of segments) memory.set(s.bytes, s.offset - first);
  const body = Buffer.concat([Buffer.from([...leb(1), 0, 0x41, ...leb(first), 0x0b, ...leb(memory.length)]), memory]);
  const parts = [wasm.subarray(0, 8)];
  for (const s of sections) {
    if (s.id === kDataSection) parts.push(Buffer.from([kDataSection, ...leb(body.length)]), body);
    else if (s.id === kDataCountSection) parts.push(Buffer.from([kDataCountSection, 1, 1]));
    else parts.push(s.raw);
  }
  return Buffer.concat(parts);
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const file = process.argv[2];
  if (!file) {
    console.error("usage: node one_data_segment.mjs FILE.wasm");
    process.exit(64);
  }
  const before = readFileSync(file);
  const after = oneDataSegment(before);
  if (after !== before) {
    if (!WebAssembly.validate(after)) {
      console.error(`${file}: its data in one segment does not validate; the file is left as it was`);
      process.exit(1);
    }
    writeFileSync(file, after);
  }
}
