#!/usr/bin/env bash
# Creates the wine prefix PREFIX once (wineboot -i); later calls return at once. Safe to run in parallel.
set -euo pipefail
prefix=${1:?usage: wine-prefix.sh PREFIX}
if [ -f "$prefix/.velmo-ready" ]; then exit 0; fi

mkdir -p "$(dirname "$prefix")"
prefix=$(cd "$(dirname "$prefix")" && pwd)/$(basename "$prefix")
exec 9>"$prefix.lock"
flock 9
if [ -f "$prefix/.velmo-ready" ]; then exit 0; fi

# A half-made prefix (an interrupted run) is made again from scratch.
rm -rf "$prefix"
export WINEPREFIX=$prefix WINEDEBUG=-all
# No Mono or Gecko: nothing here needs them, and their installers would ask.
export WINEDLLOVERRIDES="mscoree,mshtml="
# Without a display: wineboot would only show its "updating" window.
env -u DISPLAY -u WAYLAND_DISPLAY wineboot -i </dev/null >"$prefix.log" 2>&1 9>&- || { cat "$prefix.log" >&2; exit 1; }
# wineboot returns before the registry is on disk; the server writes it when it ends.
wineserver -w </dev/null >/dev/null 2>&1
touch "$prefix/.velmo-ready"
