#!/usr/bin/env bash
# The Windows test stage: cross-builds BUILD (default build-windows) and runs all its tests under wine.
#
#   windows-test.sh [--sim TAMRIN-SIM] [--werror ON|OFF] [BUILD]
#
# One wine prefix, BUILD/wineprefix, is made once and serves every test; its
# server is kept running for the stage and stopped at the end. The stage runs
# in a /dev of its own (scripts/private-dev.sh), so that the prefix's COM
# ports are only the tests' own, never the machine's boards. TAMRIN-SIM is
# the Linux simulator that the COM port tests map to COMn. Exits 77 (a skip
# for ctest; under CI a failure) when mingw-w64, wine or the googletest sources are missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ "${VELMO_PRIVATE_DEV:-}" = done ] || exec bash "$root/scripts/private-dev.sh" bash "$0" "$@"
sim=
werror=
build=$root/build-windows
while [ $# -gt 0 ]; do
  case $1 in
    --sim) sim=$2; shift 2 ;;
    --werror) werror=$2; shift 2 ;;
    -*) echo "windows-test.sh: unknown option $1" >&2; exit 2 ;;
    *) build=$1; shift ;;
  esac
done
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

missing=()
for tool in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-windres wine wineserver wineboot; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
[ -f /usr/src/googletest/CMakeLists.txt ] || missing+=(/usr/src/googletest)
if [ ${#missing[@]} -gt 0 ]; then
  . "$root/scripts/skip.sh"
  skipOrFail "windows-test.sh: missing ${missing[*]} (make deps installs them)"
fi

mkdir -p "$build"
build=$(cd "$build" && pwd)
exec 9>"$build/.lock"
flock 9
export VELMO_WINDOWS_LOCK=$build

started=$(date +%s)
echo "== cross build in $build"
WERROR=$werror VELMO_TAMRIN_SIM=$sim JOBS=$jobs "$root/scripts/windows-build.sh" "$build"

export WINEPREFIX=$build/wineprefix WINEDEBUG=-all
echo "== wine prefix $WINEPREFIX"
"$root/scripts/wine-prefix.sh" "$WINEPREFIX"
# COM links that wine made of a machine's serial ports before, or that a
# killed test left: the tests make their own while they run.
find "$WINEPREFIX/dosdevices" -maxdepth 1 -type l -name 'com*' -delete

# One server for the whole stage, so that every test program starts in
# milliseconds. It stays 60 s after its last client, which outlasts every gap
# between tests and ends it by itself should this script be killed. A server
# left from an earlier run is waited for if it is about to end, else used.
ownServer=0
# Neither the server nor the services may keep the lock (fd 9) once we are gone.
startServer() { wineserver -p60 </dev/null >/dev/null 2>&1 9>&-; }
if startServer || { timeout 10 wineserver -w </dev/null >/dev/null 2>&1; startServer; }; then ownServer=1; fi
stopServer() {
  if [ "$ownServer" = 1 ]; then wineserver -k </dev/null >/dev/null 2>&1 || true; fi
}
trap stopServer EXIT
# The prefix's services start with the first program and keep its output
# open; this one has none, so ctest never waits on them.
wine cmd.exe /c exit 0 </dev/null >/dev/null 2>&1 9>&- || true

echo "== tests under wine"
status=0
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 120 9>&- || status=$?
echo "== Windows stage: $(( $(date +%s) - started )) s"
exit "$status"
