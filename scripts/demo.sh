#!/usr/bin/env bash
# The main job on a simulated chip: the desktop program when a display is
# there, otherwise a walk-through with velmo-cli. The web page comes too
# (where emscripten is installed): a second simulated chip behind the
# WebSocket bridge, and a local server for build-web, whose address is printed
# and opened in a browser when one is there.
set -euo pipefail
build=${1:-build}
web_build=${WEB_BUILD:-build-web}
bin="$build/bin"
sim="$bin/tamrin-sim"
cli="$bin/velmo-cli"
gui="$bin/velmo"
hex="examples/blink.hex"

work=$(mktemp -d "${TMPDIR:-/tmp}/velmo-demo.XXXXXX")
simpid=""
webpids=()
# Every helper is stopped and waited for; a helper that ends by the signal
# (status 143) is what was asked, not a failure of the demo.
cleanup() {
  local status=$? p
  set +e
  local pids=(${simpid:+"$simpid"} "${webpids[@]}")
  [ ${#pids[@]} -gt 0 ] && kill "${pids[@]}" 2>/dev/null
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  rm -rf "$work"
  return $status
}
trap cleanup EXIT
trap "exit 130" INT
trap "exit 143" TERM

# shellcheck source=start-sim.sh
source "$(dirname "$0")/start-sim.sh"
start_sim() { startSim "$work" "$sim" --chip 1459 --latency-ms 1 "$@"; }

# The page over its own simulated chip; sets page_url, or leaves it empty
# when the web page cannot be built or served here.
page_url=""
start_page() {
  command -v emcmake >/dev/null && [ -x /usr/bin/python3 ] || return 0
  /usr/bin/python3 -c 'import websockets' 2>/dev/null || return 0
  bash scripts/web-build.sh "$web_build" >"$work/web-build.log" 2>&1 || {
    echo "The web page did not build (see make web); the demo goes on without it." >&2; return 0; }
  "$sim" --chip 1459 --latency-ms 1 --moving >"$work/page-sim.out" 2>"$work/page-sim.err" &
  webpids+=($!)
  local pagepty bridge server
  pagepty=$(firstLine "$work/page-sim.out")
  [ -n "$pagepty" ] || return 0
  /usr/bin/python3 web/sim_bridge.py --device "$pagepty" >"$work/bridge.out" 2>"$work/bridge.err" &
  webpids+=($!)
  bridge=$(firstLine "$work/bridge.out")
  /usr/bin/python3 -u -m http.server --bind 127.0.0.1 --directory "$web_build" 0 >"$work/http.out" 2>&1 &
  webpids+=($!)
  server=$(firstLine "$work/http.out" | sed -n 's/.*port \([0-9]*\).*/\1/p')
  [ -n "$bridge" ] && [ -n "$server" ] || return 0
  page_url="http://127.0.0.1:$server/?sim=$bridge"
  echo "The web page, on a simulated chip of its own: $page_url"
  if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && command -v xdg-open >/dev/null; then
    xdg-open "$page_url" >/dev/null 2>&1 || true
  fi
}
start_page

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
if [ -n "$page_url" ] && [ -t 0 ]; then
  echo
  echo "The web page stays at $page_url: press Enter to end the demo."
  read -r _ || true
fi
