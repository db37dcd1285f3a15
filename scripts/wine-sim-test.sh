#!/usr/bin/env bash
# Runs a Windows test program under wine with COMn of the prefix mapped to a fresh tamrin-sim.
#
#   wine-sim-test.sh SIM COM-NUMBER "SIM OPTIONS" PROGRAM [ARG]...
#
# The simulator makes <prefix>/dosdevices/com<N> a link to its pty and removes
# it when it stops; it is stopped when the program ends, however it ends.
# Exits 77 (a skip for ctest; a failure under CI) when SIM is not there.
set -euo pipefail
sim=${1:?usage: wine-sim-test.sh SIM COM-NUMBER "SIM OPTIONS" PROGRAM [ARG]...}
com=${2:?COM number missing}
read -r -a simOptions <<<"${3-}"
shift 3
program=${1:?program missing}
here=$(cd "$(dirname "$0")" && pwd)
# Wine's COM ports are only the tests' own: none of the machine's serial ports.
[ "${VELMO_PRIVATE_DEV:-}" = done ] || exec bash "$here/private-dev.sh" bash "$0" "$sim" "$com" "${simOptions[*]}" "$@"

if [ ! -x "$sim" ]; then
  . "$(dirname "$0")/skip.sh"
  skipOrFail "wine-sim-test.sh: no tamrin-sim at '$sim' (built by the Linux build)"
fi

# shellcheck source=build-prefix.sh
source "$here/build-prefix.sh"
useBuildPrefix wine-sim-test.sh "$program"

work=$(mktemp -d)
simPid=
cleanup() {
  if [ -n "$simPid" ]; then
    kill "$simPid" 2>/dev/null || true
    wait "$simPid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

mkfifo "$work/sim.out"
# timeout bounds the simulator should this script be killed before its trap runs.
timeout 600 "$sim" "${simOptions[@]}" --link "$WINEPREFIX/dosdevices/com$com" >"$work/sim.out" 2>"$work/sim.err" </dev/null &
simPid=$!
# The first line (the pty) comes once the link is in place.
exec 8<"$work/sim.out"
if ! read -r -t 10 pty <&8; then
  echo "wine-sim-test.sh: tamrin-sim did not start:" >&2
  cat "$work/sim.err" >&2
  exit 1
fi
echo "COM$com -> $pty (tamrin-sim ${simOptions[*]})"

# A server started by wine itself would take our output with it: the pty that
# becomes its controlling terminal hangs up when the simulator stops, and the
# server answers that signal with a dump of all its objects.
wineserver </dev/null >/dev/null 2>&1 || true
status=0
WINEDEBUG=${WINEDEBUG:--all} wine "$@" </dev/null || status=$?
exec 8<&-
exit "$status"
