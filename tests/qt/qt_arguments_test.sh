#!/usr/bin/env bash
# velmo --help and --version print and end with 0 without a display and
# without touching the settings. velmo started with Qt's own options beside
# its own: none of them is taken as the HEX file, so nothing is programmed,
# no message waits for the user, the program ends with 2 and the stored
# HexFileName stays the user's.
set -euo pipefail
velmo=$1

# In sanitizer builds: what D-Bus and fontconfig keep until exit is theirs, not ours.
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$(cd "$(dirname "$0")" && pwd)/lsan.supp"
# shellcheck source=../../scripts/temp-dir.sh
source "$(dirname "$0")/../../scripts/temp-dir.sh"
tempDir work args

fail=0

# No display, no platform plugin asked for: Qt is never started.
answer() {
  local option=$1 want=$2
  rm -rf "$work/config"
  local rc=0
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_CONFIG_HOME="$work/config" LANG=C LANGUAGE= LC_ALL= \
    LC_MESSAGES= timeout 15 "$velmo" "$option" >"$work/out" 2>"$work/err" || rc=$?
  if [ "$rc" != 0 ] || ! head -n 1 "$work/out" | grep -q "^$want" || [ -s "$work/err" ] || [ -e "$work/config" ]; then
    echo "$option: exit $rc (want 0), first line '$(head -n 1 "$work/out")' (want '$want...'), errors:"
    cat "$work/err"
    [ -e "$work/config" ] && echo "$option wrote settings"
    fail=1
  else
    echo "$option: exit 0, $(head -n 1 "$work/out")"
  fi
}
answer --help "Usage: velmo "
answer --version "velmo [0-9]"
rc=0
env -u DISPLAY -u QT_QPA_PLATFORM LANGUAGE= LC_ALL= LC_MESSAGES= LANG=de_DE.UTF-8 timeout 15 "$velmo" --help \
  >"$work/out" 2>&1 || rc=$?
if [ "$rc" != 0 ] || ! head -n 1 "$work/out" | grep -q "^Aufruf: velmo "; then
  echo "--help in German: exit $rc, first line '$(head -n 1 "$work/out")'"
  fail=1
else
  echo "--help in German: exit 0, $(head -n 1 "$work/out")"
fi

# An option that is neither ours nor Qt's: told on standard error with exit 64, the settings untouched.
mkdir -p -m 700 "$work/runtime"
for lang in C de_DE.UTF-8; do
  rm -rf "$work/config"
  rc=0
  env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config" LANG=$lang LANGUAGE= LC_ALL= LC_MESSAGES= \
    QT_QPA_PLATFORM=offscreen timeout 15 "$velmo" --bogus --port "$work/no-such-tty" >"$work/out" 2>"$work/err" || rc=$?
  want="velmo: unknown option '--bogus'"
  [ "$lang" = C ] || want="velmo: unbekannte Option '--bogus'"
  if [ "$rc" != 64 ] || [ "$(head -n 1 "$work/err")" != "$want" ] || [ -s "$work/out" ] || [ -e "$work/config" ]; then
    echo "--bogus ($lang): exit $rc (want 64), first line '$(head -n 1 "$work/err")' (want '$want')"
    cat "$work/out" "$work/err"
    fail=1
  else
    echo "--bogus ($lang): exit 64, $(head -n 1 "$work/err")"
  fi
done

run() {
  local what=$1
  shift
  mkdir -p "$work/config/quorn"
  printf 'Caption=Velmo\nHexFileName=/home/user/keep.hex\n' >"$work/config/quorn/velmo.conf"
  # The snapshot closes the window as Escape does; a message box left open
  # (a Qt option taken as a file that cannot be loaded) would hold it open.
  local rc=0
  XDG_CONFIG_HOME="$work/config" LANG=C LANGUAGE= LC_ALL= LC_MESSAGES= QT_QPA_PLATFORM=offscreen \
    VELMO_QT_SNAPSHOT="$work/window.png" VELMO_QT_SNAPSHOT_MS=300 \
    timeout 15 "$velmo" "$@" >"$work/out" 2>&1 || rc=$?
  local stored
  stored=$(sed -n 's/^HexFileName=//p' "$work/config/quorn/velmo.conf")
  if [ "$rc" != 2 ] || [ "$stored" != /home/user/keep.hex ]; then
    echo "$what: exit $rc (want 2), HexFileName=$stored (want /home/user/keep.hex)"
    cat "$work/out"
    fail=1
  else
    echo "$what: exit 2, HexFileName kept"
  fi
}

run "-style" -style fusion --port "$work/no-such-tty"
run "-platform" -platform offscreen --port "$work/no-such-tty"
run "-reverse" -reverse --port "$work/no-such-tty"
run "-session" -session 10d2f3a4b5c6 --port "$work/no-such-tty"
run "all of them" -platform offscreen -style fusion -reverse -session 10d2f3a4b5c6 --port "$work/no-such-tty"
run "--style, Qt's too" --style fusion --port "$work/no-such-tty"

# A file whose name is not UTF-8 (ISO 8859-1 bytes) is the file the system has:
# chosen with --open it is what the path field holds and what is stored.
name=$(printf 'r\351sum\351.hex')
printf ':00000001FF\n' >"$work/$name"
mkdir -p "$work/config/quorn"
printf 'Caption=Velmo\n' >"$work/config/quorn/velmo.conf"
rc=0
XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" LANG=C.UTF-8 LANGUAGE= LC_ALL= LC_MESSAGES= \
  QT_QPA_PLATFORM=offscreen VELMO_QT_SNAPSHOT="$work/window.png" VELMO_QT_SNAPSHOT_MS=300 \
  timeout 15 "$velmo" --port "$work/no-such-tty" --open "$work/$name" >"$work/out" 2>&1 || rc=$?
stored=$(sed -n 's/^HexFileName=//p' "$work/config/quorn/velmo.conf")
if [ "$rc" != 2 ] || [ "$stored" != "$work/$name" ] || [ ! -f "$stored" ]; then
  echo "a name in ISO 8859-1: exit $rc (want 2), HexFileName=$(printf '%s' "$stored" | od -c | head -n 3)"
  fail=1
else
  echo "a name in ISO 8859-1: exit 2, stored as the bytes it has"
fi
exit $fail
