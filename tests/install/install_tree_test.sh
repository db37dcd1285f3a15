#!/usr/bin/env bash
# cmake --install into a fresh prefix: exactly the expected files, and each usable where it lies.
#
#   install_tree_test.sh BUILD_DIR WITH_VELMO
#
# The programs run from the prefix, man finds the pages by name under
# share/man, bash loads the completion, the desktop entry's icon is there and
# every PNG icon has the size of its folder.
set -uo pipefail
build=$1
withVelmo=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=expected_files.sh
source "$here/expected_files.sh"
# shellcheck source=../../scripts/temp-dir.sh
source "$here/../../scripts/temp-dir.sh"
tempDir prefix install

fail=0
problem() {
  echo "FAIL: $*"
  fail=1
}

if ! env -u DESTDIR cmake --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1; then
  cat "$prefix.log"
  rm -f "$prefix.log"
  echo "FAIL: cmake --install $build --prefix $prefix"
  exit 1
fi
rm -f "$prefix.log"

got=$(cd "$prefix" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort)
want=$(expectedFiles "$withVelmo")
if [ "$got" != "$want" ]; then
  problem "the installed files differ from the expected ones (< installed, > expected):"
  diff <(printf '%s\n' "$got") <(printf '%s\n' "$want")
fi
echo "installed:"
printf '  %s\n' $got

# The programs run from the prefix.
for p in velmo-cli tamrin-sim $([ "$withVelmo" = 1 ] && echo velmo); do
  [ -x "$prefix/bin/$p" ] || problem "bin/$p is not executable"
done
[ "$("$prefix/bin/velmo-cli" --version)" = "$("$build/bin/velmo-cli" --version)" ] ||
  problem "the installed velmo-cli --version is not the build's"
"$prefix/bin/tamrin-sim" --help >/dev/null || problem "the installed tamrin-sim --help failed"

# man finds each page by its name.
pages=(velmo-cli tamrin-sim)
[ "$withVelmo" = 1 ] && pages+=(velmo)
if command -v man >/dev/null; then
  for p in "${pages[@]}"; do
    found=$(man --manpath="$prefix/share/man" -w "$p" 2>&1)
    [ "$found" = "$prefix/share/man/man1/$p.1" ] || problem "man -w $p under the prefix: $found"
  done
fi

# bash loads the completion from where bash-completion looks for it.
loaded=$(bash --norc -c "source '$prefix/share/bash-completion/completions/velmo-cli' && complete -p velmo-cli")
[ "$loaded" = "complete -F _velmo_cli velmo-cli" ] || problem "the installed completion registers: $loaded"

if [ "$withVelmo" = 1 ]; then
  entry=$prefix/share/applications/velmo.desktop
  exec=$(sed -n 's/^Exec=//p' "$entry")
  icon=$(sed -n 's/^Icon=//p' "$entry")
  [ "${exec%% *}" = velmo ] && [ -x "$prefix/bin/velmo" ] || problem "the desktop entry runs '$exec', not the installed velmo"
  [ -f "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" ] || problem "no scalable icon named '$icon'"
  # A PNG's width and height are the big-endian words at bytes 16 and 20.
  for png in "$prefix"/share/icons/hicolor/*x*/apps/*.png; do
    folder=$(basename "$(dirname "$(dirname "$png")")")
    size=$(od -An -tu1 -j16 -N8 "$png" | awk '{print ($1*16777216+$2*65536+$3*256+$4) "x" ($5*16777216+$6*65536+$7*256+$8)}')
    [ "$size" = "$folder" ] || problem "${png#"$prefix"/} is $size"
  done
fi
exit $fail
