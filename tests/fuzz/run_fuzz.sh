#!/usr/bin/env bash
# Builds the HEX reader's libFuzzer target with clang and runs it for a bounded time.
# Usage: run_fuzz.sh SOURCE_DIR OUT_DIR [SECONDS]. Exit 77 (skipped; under CI a failure) when clang is missing.
set -euo pipefail
src=$1
out=$2
seconds=${3:-20}
cxx=${FUZZ_CXX:-clang++}

if ! command -v "$cxx" >/dev/null 2>&1; then
  . "$src/scripts/skip.sh"
  skipOrFail "$cxx not found: no fuzzing"
fi

bin="$out/test_fuzz_hex_reader"
"$cxx" -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$src" "$src/tests/fuzz/hex_reader_fuzz.cpp" \
  "$src/firmware/hex_reader.cpp" "$src/firmware/hex_writer.cpp" "$src/firmware/file_io_posix.cpp" \
  "$src/base/sys_calls.cpp" "$src/base/output_file.cpp" "$src/base/output_file_posix.cpp" \
  -o "$bin"

# Seeds: one per kind of record, and each finding kept from an earlier run
# (tests/fuzz/regressions), so that a fault once found is tried every time.
mkdir -p "$out/corpus"
cp "$src"/tests/fuzz/regressions/* "$out/corpus/" 2>/dev/null || true
# Seeds: hexOptions byte, chip byte, then a file.
seed() { { printf "$1"; cat; } >"$out/corpus/seed-$2"; }
seed '\x61\x01' blink <"$src/examples/blink.hex"
printf ':020000040001F9\r\n:0800000001000200FF3FFF3F79\r\n:04000E00E43FFF1FAD\r\n:00000001FF\r\n' | seed '\x61\x01' config
printf ':020000021000EC\n:04000C0023300000AB\n:00000001FF\n' | seed '\x21\x00' segment
printf ':100400008031102A0800FF3F3412FF3FFF3FFF3FBB\r\n:06041000FF3FFF3F000169\r\n:00000001FF\r\n' | seed '\x00\x00' data

# libFuzzer's own exit status for a finding is 77, which ctest would count
# as a skip: a finding must fail the test.
exec "$bin" -max_total_time="$seconds" -timeout=10 -error_exitcode=1 -timeout_exitcode=1 -dict="$src/tests/fuzz/hex.dict" \
  -artifact_prefix="$out/" -print_final_stats=1 "$out/corpus"
