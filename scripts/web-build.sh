#!/usr/bin/env bash
# Builds the web page with Debian's emscripten into one folder (default
# build-web): index.html, velmo.js, velmo.wasm and the page's own files, and
# node/velmo-sim.js, the same program over a simulated chip for the tests.
set -euo pipefail
out=${1:-build-web}
werror=${WERROR:-OFF}
command -v emcmake >/dev/null || { echo "emscripten is not installed (make deps installs it)" >&2; exit 1; }
# emscripten's own tools run on node and find their modules (acorn) among Debian's.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
# The WebUSB polyfill and the minifier of the page's scripts, exactly as
# package-lock.json pins them; nothing else comes from npm.
lock=web/package-lock.json
installed=web/node_modules/.package-lock.json
if [ ! -f "$installed" ] || [ "$lock" -nt "$installed" ]; then
  command -v npm >/dev/null || { echo "npm is not installed (make deps installs it)" >&2; exit 1; }
  npm ci --prefix web --ignore-scripts --no-audit --no-fund --loglevel=error >/dev/null
  rm -f "$out/build.ninja"  # configure again, to copy it
fi
if [ ! -f "$out/build.ninja" ]; then
  emcmake cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=MinSizeRel -DVELMO_WERROR="$werror" \
    -DVELMO_TESTS=OFF -DVELMO_BENCH=OFF -DVELMO_QT=OFF >/dev/null
fi
cmake --build "$out" -j "${JOBS:-$(nproc)}"
