# shellcheck shell=bash
# Sourced by the scripts that run a Windows program under wine: which prefix it runs in.
# useBuildPrefix WHO PROGRAM: keeps $WINEPREFIX when set, else sets it to
# <build>/wineprefix of the build folder (the one with CMakeCache.txt) that
# holds PROGRAM; then makes the prefix if it is not there yet. WHO names the
# calling script in the error for a PROGRAM outside any build folder.
useBuildPrefix() {
  local who=$1 program=$2 dir
  if [ -z "${WINEPREFIX:-}" ]; then
    dir=$(cd "$(dirname "$program")" && pwd)
    while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
    [ -f "$dir/CMakeCache.txt" ] || { echo "$who: $program is not inside a build folder; set WINEPREFIX" >&2; exit 1; }
    export WINEPREFIX=$dir/wineprefix
  fi
  "$(dirname "${BASH_SOURCE[0]}")/wine-prefix.sh" "$WINEPREFIX"
}
