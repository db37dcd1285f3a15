#!/usr/bin/env bash
# The real window on an X display (Xvfb): velmo opens on a tamrin-sim pty, the
# window is mapped with a fixed size, and closing it ends the program with 2.
# Exit 77 (skipped; under CI a failure) when xvfb-run is not installed.
set -euo pipefail
velmo=$1
sim=$2

if ! command -v xvfb-run >/dev/null 2>&1; then
  . "$(dirname "$0")/../../scripts/skip.sh"
  skipOrFail "xvfb-run is not installed"
fi
# In sanitizer builds: what D-Bus and fontconfig keep until exit is theirs, not ours.
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$(cd "$(dirname "$0")" && pwd)/lsan.supp"

# shellcheck source=../../scripts/temp-dir.sh
source "$(dirname "$0")/../../scripts/temp-dir.sh"
tempDir work xvfb
simpid=""
beforeTempDirsGo() {
  [ -n "$simpid" ] && kill "$simpid" 2>/dev/null && wait "$simpid" 2>/dev/null
}

# shellcheck source=../../scripts/start-sim.sh
source "$(dirname "$0")/../../scripts/start-sim.sh"
startSim "$work" "$sim" --chip 1459

# Inside the display: start velmo, look at its window while it is open, wait for it.
cat >"$work/inside.sh" <<'EOF'
#!/usr/bin/env bash
set -u
"$VELMO" --port "$PTY" >"$WORK/velmo.out" 2>&1 &
pid=$!
if command -v xwininfo >/dev/null 2>&1 && command -v xprop >/dev/null 2>&1; then
  for _ in $(seq 100); do
    xwininfo -name Velmo >"$WORK/xwininfo" 2>/dev/null && grep -q "IsViewable" "$WORK/xwininfo" && break
    sleep 0.05
  done
  xprop -name Velmo WM_NORMAL_HINTS >"$WORK/hints" 2>&1 || true
  # Without a window manager the X server applies any size asked for: the window takes its own back.
  if command -v xdotool >/dev/null 2>&1; then
    id=$(xdotool search --name '^Velmo$' | head -n 1)
    before=$(xwininfo -id "$id" | sed -n 's/^ *\(Width\|Height\): //p' | tr '\n' ' ')
    xdotool windowsize "$id" 600 600
    for _ in $(seq 40); do
      sleep 0.05
      after=$(xwininfo -id "$id" | sed -n 's/^ *\(Width\|Height\): //p' | tr '\n' ' ')
      [ "$after" = "$before" ] && break
    done
    echo "$before|$after" >"$WORK/resized"
  fi
fi
wait $pid
echo $? >"$WORK/rc"
EOF
chmod +x "$work/inside.sh"

mkdir -p "$work/config"
VELMO="$velmo" PTY="$pty" WORK="$work" XDG_CONFIG_HOME="$work/config" \
  LANG=C LANGUAGE= LC_ALL= LC_MESSAGES= \
  VELMO_QT_SNAPSHOT="$work/window.png" VELMO_QT_SNAPSHOT_MS=2500 \
  xvfb-run -a -s "-screen 0 1024x768x24" "$work/inside.sh"

fail=0
rc=$(cat "$work/rc" 2>/dev/null || echo none)
[ "$rc" = 2 ] || { echo "velmo ended with $rc, not 2"; cat "$work/velmo.out"; fail=1; }

# The snapshot is what the X server showed of the window: a PNG of a sensible size.
if [ -s "$work/window.png" ]; then
  size=$(od -An -tu1 -j16 -N8 "$work/window.png" | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
  read -r width height <<<"$size"
  echo "window: ${width}x${height}"
  { [ "$width" -ge 250 ] && [ "$height" -ge 250 ] && [ "$width" -le 1024 ] && [ "$height" -le 768 ]; } ||
    { echo "unexpected window size ${width}x${height}"; fail=1; }
else
  echo "no snapshot of the window was saved"; cat "$work/velmo.out"; fail=1
fi

if [ -f "$work/xwininfo" ]; then
  grep -q "IsViewable" "$work/xwininfo" || { echo "the window was never mapped"; cat "$work/xwininfo"; fail=1; }
  # Not resizable: the window asks for equal minimum and maximum sizes.
  min=$(sed -n 's/.*minimum size: \([0-9]* by [0-9]*\).*/\1/p' "$work/hints")
  max=$(sed -n 's/.*maximum size: \([0-9]* by [0-9]*\).*/\1/p' "$work/hints")
  echo "size hints: minimum $min, maximum $max"
  { [ -n "$min" ] && [ "$min" = "$max" ]; } || { echo "the window is resizable"; cat "$work/hints"; fail=1; }
fi
if [ -f "$work/resized" ]; then
  IFS='|' read -r before after <"$work/resized"
  echo "size before and after a request for 600x600: $before/ $after"
  [ "$before" = "$after" ] || { echo "the window took another size"; fail=1; }
elif [ -n "${CI:-}" ]; then
  echo "xdotool and xwininfo are missing (install-deps brings them)"; fail=1
fi

# Closing saved the settings in the private config folder.
grep -q '^Caption=Velmo' "$work/config/quorn/velmo.conf" 2>/dev/null ||
  { echo "no settings were saved"; fail=1; }
exit $fail
