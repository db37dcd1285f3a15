#!/usr/bin/env bash
# Runs one Windows program under wine in its build's own prefix: the emulator of the cross build's tests.
#
# The prefix is $WINEPREFIX when set, else <build>/wineprefix for the build
# that holds PROGRAM (the folder with CMakeCache.txt); it is made on first use.
set -euo pipefail
program=${1:?usage: wine-run.sh PROGRAM [ARG]...}
here=$(cd "$(dirname "$0")" && pwd)
# Wine's COM ports are only the tests' own: none of the machine's serial ports.
[ "${VELMO_PRIVATE_DEV:-}" = done ] || exec bash "$here/private-dev.sh" bash "$0" "$@"

# shellcheck source=build-prefix.sh
source "$here/build-prefix.sh"
useBuildPrefix wine-run.sh "$program"
export WINEDEBUG=${WINEDEBUG:--all}
# Start the server here when none runs, so that it does not inherit (and hold
# open) our caller's output pipes; it ends a few seconds after its last client.
wineserver </dev/null >/dev/null 2>&1 || true
exec wine "$@"
