// The data rewrite of web/one_data_segment.mjs on small hand-made programs: the memory a program starts
// with is the same before and after, and what is not of the plain form is left alone.
import assert from "node:assert/strict";
import { oneDataSegment } from "../../web/one_data_segment.mjs";

// A module with one exported memory page and the given data section body (segments already encoded).
function module(segments, { dataCount = false } = {}) {
  const section = (id, body) => [id, body.length, ...body];
  const data = [segments.length, ...segments.flat()];
  return Buffer.from([
    0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00,
    ...section(5, [1, 0x00, 1]),                                   // memory: 1 page
    ...section(7, [1, 3, 0x6d, 0x65, 0x6d, 0x02, 0]),              // export "mem"
    ...(dataCount ? section(12, [segments.length]) : []),
    ...section(11, data),
  ]);
}
const active = (offset, bytes) => [0, 0x41, offset, 0x0b, bytes.length, ...bytes];  // offsets < 64
const memoryOf = async (wasm) => new Uint8Array((await WebAssembly.instantiate(wasm)).instance.exports.mem.buffer, 0, 64);

const cases = [
  { name: "gaps and order", segments: [active(40, [9, 9]), active(4, [1, 2, 3]), active(20, [7])], merged: true },
  { name: "touching segments", segments: [active(8, [1]), active(9, [2, 3])], merged: true },
  { name: "with a data count", segments: [active(1, [5]), active(30, [6])], dataCount: true, merged: true },
  { name: "one segment already", segments: [active(3, [1, 2])], merged: false },
  { name: "overlapping", segments: [active(4, [1, 2, 3]), active(5, [8])], merged: false },
  { name: "a passive segment", segments: [active(4, [1]), [1, 2, 4, 4]], merged: false },
];
for (const c of cases) {
  const before = module(c.segments, { dataCount: c.dataCount });
  assert.ok(WebAssembly.validate(before), c.name + ": the fixture is a valid program");
  const after = oneDataSegment(before);
  assert.equal(after !== before, c.merged, c.name + ": rewritten or left");
  if (!c.merged) continue;
  assert.ok(WebAssembly.validate(after), c.name + ": still valid");
  assert.ok(after.length < before.length + 64, c.name);
  assert.deepEqual(await memoryOf(after), await memoryOf(before), c.name + ": the same memory at the start");
}
assert.throws(() => oneDataSegment(Buffer.from("not wasm")), /not a wasm file/);
console.log(`one data segment: ${cases.length} cases passed`);
