#!/usr/bin/env bash
# SIGTERM and SIGHUP end velmo through its close sequence, as a logout or
# kill expects: the program ends with 2, the dialog's result, and the
# settings file is written, with the register picked before and the window
# caption. velmo runs offscreen on a tamrin-sim pty; the signal goes once
# the simulator's log shows the first probe, so the window is running.
set -euo pipefail
velmo=$1
sim=$2

# In sanitizer builds: what D-Bus and fontconfig keep until exit is theirs, not ours.
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$(cd "$(dirname "$0")" && pwd)/lsan.supp"
# shellcheck source=../../scripts/temp-dir.sh
source "$(dirname "$0")/../../scripts/temp-dir.sh"
tempDir work signals
# shellcheck source=../../scripts/start-sim.sh
source "$(dirname "$0")/../../scripts/start-sim.sh"
simpid=""
velmopid=""
beforeTempDirsGo() {
  [ -n "$velmopid" ] && kill -KILL "$velmopid" 2>/dev/null && wait "$velmopid" 2>/dev/null
  [ -n "$simpid" ] && kill "$simpid" 2>/dev/null && wait "$simpid" 2>/dev/null
}

# waitFor SECONDS COMMAND...: true once COMMAND succeeds, false when the time is up.
waitFor() {
  local tries=$(($1 * 20))
  shift
  for _ in $(seq "$tries"); do
    "$@" && return 0
    sleep 0.05
  done
  return 1
}

fail=0
for signal in TERM HUP; do
  rm -rf "$work/config" "$work/sim.log" "$work/sim.out"
  startSim "$work" "$sim" --chip 1459 --log "$work/sim.log"

  # PCON (0x096) picked from the list; no Caption line, which the close sequence writes.
  mkdir -p "$work/config/quorn"
  printf 'Config=00000000000796000000%s\nHexFileName=/home/user/kept.hex\n' 3CFF7D0A >"$work/config/quorn/velmo.conf"
  XDG_CONFIG_HOME="$work/config" LANG=C LANGUAGE= LC_ALL= LC_MESSAGES= QT_QPA_PLATFORM=offscreen \
    "$velmo" --port "$pty" >"$work/velmo.out" 2>&1 &
  velmopid=$!
  if ! waitFor 20 test -s "$work/sim.log"; then
    echo "SIG$signal: velmo never probed the simulator"
    cat "$work/velmo.out"
    fail=1
  fi
  kill -"$signal" "$velmopid"
  rc=none
  if waitFor 20 bash -c "! kill -0 $velmopid 2>/dev/null"; then
    rc=0
    wait "$velmopid" || rc=$?
    velmopid=""
  fi
  conf=$(cat "$work/config/quorn/velmo.conf")
  if [ "$rc" != 2 ]; then
    echo "SIG$signal: velmo ended with $rc, not 2"
    cat "$work/velmo.out"
    fail=1
  elif ! grep -qx 'Caption=Velmo' <<<"$conf" || ! grep -q '^Config=[0-9A-F]\{10\}0796000000' <<<"$conf" ||
    ! grep -qx 'HexFileName=/home/user/kept.hex' <<<"$conf"; then
    echo "SIG$signal: the settings were not written by the close sequence:"
    echo "$conf"
    fail=1
  else
    echo "SIG$signal: exit 2, settings written: $(tr '\n' ' ' <<<"$conf")"
  fi
  kill "$simpid" 2>/dev/null && wait "$simpid" 2>/dev/null || true
  simpid=""
done
exit $fail
