#!/usr/bin/env bash
# One stage of the web page's tests: web-test.sh node|bridge|chromium|size WEB_BUILD TAMRIN_SIM VELMO_CLI
# (size: the page's files gzip within PAGE_BUDGET bytes)
# Builds the page into WEB_BUILD first (incrementally). A missing tool skips the
# stage (exit 77), under CI it fails.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/scripts/skip.sh"
stage=$1 out=$2 sim=$3 cli=$4

command -v emcmake >/dev/null || skipOrFail "emscripten is not installed"
command -v node >/dev/null || skipOrFail "node is not installed"
node_major=$(node -p 'process.versions.node.split(".")[0]')
[ "$node_major" -ge 18 ] || skipOrFail "node $node_major is older than 18"
case $stage in
  bridge | chromium)
    /usr/bin/python3 -c 'import websockets' 2>/dev/null || skipOrFail "python3-websockets is not installed" ;;
esac
if [ "$stage" = chromium ]; then
  [ -x "${CHROMIUM:-/usr/bin/chromium}" ] || skipOrFail "chromium is not installed"
fi

cd "$here"
bash scripts/web-build.sh "$out" >"$out.build.log" 2>&1 || { cat "$out.build.log" >&2; exit 1; }
# Node 20 has its WebSocket client behind a flag, 22 has it always; an older
# node uses Debian's node-ws (tests/web/harness.mjs).
flags=()
node --experimental-websocket -e 0 2>/dev/null && flags+=(--experimental-websocket --no-warnings)
case $stage in
  bridge | chromium)
    node "${flags[@]}" -e 'if (typeof WebSocket === "undefined") require("/usr/share/nodejs/ws")' 2>/dev/null ||
      skipOrFail "node has no WebSocket client and node-ws is not installed" ;;
esac
case $stage in
  node)
    # The event rules of every backend, on the web one; the page's files and platform answers; then the dialog's scenarios.
    [ -f "$out/node/web_gate_conformance.js" ] || skipOrFail "the conformance cases were not built (libgtest-dev sources missing)"
    node "$out/node/web_gate_conformance.js" --gtest_color=no
    node "$out/node/web_files_test.js" --gtest_color=no
    node "$out/node/web_platform_test.js" --gtest_color=no
    node tests/web/one_data_segment_test.mjs
    exec node "${flags[@]}" tests/web/wasm_sim_test.mjs "$out" ;;
  size) exec node tests/web/page_size_test.mjs "$out" "${PAGE_BUDGET:?}" ;;
  bridge) exec node "${flags[@]}" tests/web/bridge_test.mjs "$out" "$sim" "$cli" ;;
  chromium) exec node "${flags[@]}" tests/web/chromium_test.mjs "$out" "$sim" ;;
esac
echo "unknown stage $stage" >&2
exit 2
