#!/usr/bin/env bash
# The tests of velmo.exe on an X display of their own: the Win32 backend in-process, then the program against tamrin-sim.
#
#   gui-tests.sh TAMRIN-SIM TEST_WINDOWS_DIALOG TEST_WINDOWS_GUI
#
# Everything runs on one Xvfb display, so that wine's desktop lives from the
# first window to the last. Each run of the program gets a fresh simulator
# behind a COM port of its own (scripts/wine-sim-test.sh). Wine's own fonts
# (Tahoma for the dialog, Marlett for the glyphs of split buttons and menus)
# are linked into the prefix's Fonts folder where wine would not find them.
# Windows are left unmanaged: with no window manager on the display, wine
# would wait two seconds for each closing window to be withdrawn.
# Exits 77 (a skip for ctest; under CI a failure) when xvfb-run is missing.
set -euo pipefail
sim=${1?usage: gui-tests.sh TAMRIN-SIM TEST_WINDOWS_DIALOG TEST_WINDOWS_GUI}
dialogTest=${2:?}
guiTest=${3:?}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

if ! command -v xvfb-run >/dev/null; then
  . "$(dirname "$0")/../../scripts/skip.sh"
  skipOrFail "gui-tests.sh: xvfb-run is missing"
fi

# shellcheck source=../../scripts/build-prefix.sh
source "$root/scripts/build-prefix.sh"
useBuildPrefix gui-tests.sh "$dialogTest"
export WINEDEBUG=${WINEDEBUG:--all}

fonts=$WINEPREFIX/drive_c/windows/Fonts
mkdir -p "$fonts"
for font in /usr/share/wine/fonts/*.ttf; do
  [ -e "$font" ] && [ ! -e "$fonts/$(basename "$font")" ] && ln -s "$font" "$fonts/" || true
done

# A program that ran without a display a moment ago (gtest discovery, the
# stage's first program) may have started wine's desktop process without
# one; until that process has ended by itself, every window asked for in the
# prefix would land on its desktop and fail.
displaylessDesktops() {
  local p
  for p in /proc/[0-9]*; do
    tr '\0' '\n' <"$p/cmdline" 2>/dev/null | grep -i '^c:\\windows\\system32\\explorer\.exe$' >/dev/null || continue
    tr '\0' '\n' <"$p/environ" 2>/dev/null | grep -x "WINEPREFIX=$WINEPREFIX" >/dev/null || continue
    tr '\0' '\n' <"$p/environ" 2>/dev/null | grep '^DISPLAY=' >/dev/null && continue
    echo "${p#/proc/}"
  done
}
for _ in $(seq 100); do
  [ -z "$(displaylessDesktops)" ] && break
  sleep 0.1
done

inside=$(mktemp)
trap 'rm -f "$inside"' EXIT
cat >"$inside" <<'INSIDE'
set -u
status=0
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f </dev/null >/dev/null 2>&1 || true
echo "== the Win32 dialog backend"
LC_ALL=C.UTF-8 wine "$DIALOG_TEST" --gtest_color=no </dev/null || status=1
if [ -x "$SIM" ]; then
  # suite | COM number | language of the session
  for row in "GuiWindow 70 en" "GuiWindow 71 de" "GuiProgram 72 en" "GuiMissingFile 73 de" "GuiStartArguments 74 en" \
    "GuiStartArguments 75 de"; do
    read -r suite com lang <<<"$row"
    locale=C.UTF-8
    [ "$lang" = de ] && locale=de_DE.UTF-8
    echo "== velmo.exe: $suite ($lang)"
    LC_ALL=$locale bash "$ROOT/scripts/wine-sim-test.sh" "$SIM" "$com" "" "$GUI_TEST" \
      --gtest_filter="$suite.*" --gtest_color=no --com "$com" --lang "$lang" || status=1
  done
else
  echo "== no tamrin-sim at '$SIM': velmo.exe itself is not run"
fi
exit $status
INSIDE
SIM=$sim DIALOG_TEST=$dialogTest GUI_TEST=$guiTest ROOT=$root \
  xvfb-run -a -s "-screen 0 1024x768x24" bash "$inside"
