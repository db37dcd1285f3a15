#!/usr/bin/env bash
# The main job on a simulated chip: the desktop program when a display is
# there, otherwise a walk-through with velmo-cli.
set -euo pipefail
build=${1:-build}
bin="$build/bin"
sim="$bin/tamrin-sim"
cli="$bin/velmo-cli"
gui="$bin/velmo"
hex="examples/blink.hex"

work=$(mktemp -d "${TMPDIR:-/tmp}/velmo-demo.XXXXXX")
simpid=""
cleanup() {
  [ -n "$simpid" ] && kill "$simpid" 2>/dev/null && wait "$simpid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

start_sim() {
  "$sim" --chip 1459 --latency-ms 1 "$@" >"$work/sim.out" 2>"$work/sim.err" &
  simpid=$!
  for _ in $(seq 100); do
    [ -s "$work/sim.out" ] && break
    sleep 0.05
  done
  pty=$(head -n 1 "$work/sim.out")
  [ -n "$pty" ] || { echo "tamrin-sim did not start:" >&2; cat "$work/sim.err" >&2; exit 1; }
}

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$gui" ]; then
  start_sim --hex "$hex" --moving
  echo "tamrin-sim (a simulated PIC16F1459 with $hex) is on $pty"
  echo "Its TMR0 counts, ADRES follows a slow waveform and RA5 (PORTA bit 5) blinks:"
  echo "pick one of them and watch the automatic read."
  echo "Program starts blink.hex, and the application then holds the chip: 'kill -USR1 $simpid'"
  echo "resets the board into its boot loader, and picking the port again finds it."
  echo "Starting velmo on it; close the window to end the demo."
  # The demo keeps its settings apart from the user's own, with the example
  # file already chosen so that Verify and Program work at one click.
  mkdir -p "$work/config/quorn"
  printf 'HexFileName=%s\n' "$(cd "$(dirname "$hex")" && pwd)/$(basename "$hex")" >"$work/config/quorn/velmo.conf"
  # The dialog always ends with result 2.
  status=0
  XDG_CONFIG_HOME="$work/config" "$gui" --port "$pty" || status=$?
  [ "$status" -eq 2 ] || [ "$status" -eq 0 ] || exit "$status"
  exit 0
fi

[ -x "$cli" ] || { echo "velmo-cli is not built yet in $build" >&2; exit 1; }
start_sim --moving
echo "tamrin-sim: a simulated PIC16F1459 on $pty"
run() { echo; echo "\$ velmo-cli $*"; XDG_CONFIG_HOME="$work/config" "$cli" --port "$pty" "$@"; }
note() { echo "  # $*"; }
run identify
note "the chip's device ID names it; 0xFF at word 0x200 means no application yet"
run --program-options 0x7F program "$hex"
note "0x7F: all options but 'Start Application', so the walk-through can go on"
run verify "$hex"
run read "$work/readback.hex"
echo; echo "First lines of the read-back file:"
head -n 5 "$work/readback.hex"
run describe PORTA
run peek PORTA
run poke LATA 0x20
note "sets bit 5 of the port latch"
run peek LATA
run watch --period 100 --count 8 --csv PORTA TMR0 ADRES
note "one CSV line per period: RA5 blinks, TMR0 counts, ADRES follows the simulated waveform"
chart="$build/watch-demo.svg"
echo; echo "\$ velmo-cli watch --period 20 --duration 3 --svg $chart PORTA TMR0 ADRES STATUS"
XDG_CONFIG_HOME="$work/config" "$cli" --port "$pty" watch --period 20 --duration 3 --svg "$chart" \
  PORTA TMR0 ADRES STATUS >/dev/null
note "a chart of those three seconds, one lane per register with its bits: open $chart in a browser"
run run
note "the boot loader has started the application and no longer answers"
