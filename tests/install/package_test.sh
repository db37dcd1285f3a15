#!/usr/bin/env bash
# The Debian package that `make package` builds: its control fields, and the files it installs under /usr.
#
#   package_test.sh BUILD_DIR WITH_VELMO CPACK
#
# Built with CPack into a temporary folder from the build's CPackConfig.cmake,
# as the package target does, then read back with dpkg-deb.
set -uo pipefail
build=$1
withVelmo=$2
cpack=$3
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=expected_files.sh
source "$here/expected_files.sh"
# shellcheck source=/dev/null
source "$here/../../scripts/skip.sh"
for tool in dpkg-deb dpkg-shlibdeps dpkg readelf; do
  command -v "$tool" >/dev/null || skipOrFail "$tool is missing (dpkg-dev, binutils)"
done
# shellcheck source=../../scripts/temp-dir.sh
source "$here/../../scripts/temp-dir.sh"
tempDir out package

fail=0
problem() {
  echo "FAIL: $*"
  fail=1
}

if ! "$cpack" --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1; then
  cat "$out/cpack.log"
  echo "FAIL: cpack"
  exit 1
fi
version=$("$build/bin/velmo-cli" --version | sed 's/^velmo-cli //')
arch=$(dpkg --print-architecture)
deb=$out/velmo_${version}_$arch.deb
[ -f "$deb" ] || { echo "FAIL: no $deb; cpack made: $(ls "$out")"; exit 1; }

echo "== dpkg-deb -I"
dpkg-deb -I "$deb"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = velmo ] || problem "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || problem "Version: $(field Version), not $version"
[ "$(field Architecture)" = "$arch" ] || problem "Architecture: $(field Architecture)"
[ "$(field Section)" = electronics ] || problem "Section: $(field Section)"
[[ $(field Maintainer) == *@* ]] || problem "Maintainer: $(field Maintainer)"
[[ $(field Description) == *PIC16F145x* ]] || problem "Description: $(field Description)"
# apt installs what a package recommends, so the completion works on a default system.
[ "$(field Recommends)" = bash-completion ] || problem "Recommends: $(field Recommends), not bash-completion"
# dpkg-shlibdeps names the packages of the libraries the programs link.
depends=$(field Depends)
needed=(libc6 libstdc++6)
[ "$withVelmo" = 1 ] && needed+=(libqt6widgets6)
for p in "${needed[@]}"; do
  [[ ", $depends" == *", $p "* || ", $depends," == *", $p,"* ]] || problem "Depends lacks $p: $depends"
done

echo "== dpkg-deb -c"
dpkg-deb -c "$deb"
got=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./usr/||' | LC_ALL=C sort)
want=$(expectedFiles "$withVelmo")
if [ "$got" != "$want" ]; then
  problem "the package's files differ from the expected ones (< package, > expected):"
  diff <(printf '%s\n' "$got") <(printf '%s\n' "$want")
fi
# Everything belongs to root and lies under /usr; the programs are executable.
dpkg-deb -c "$deb" | awk '$2 != "root/root" {print "FAIL: owner " $2 ": " $6; bad=1} END {exit bad}' || fail=1
dpkg-deb -c "$deb" | awk '$6 != "./" && $6 != "./usr/" && $6 !~ /^\.\/usr\// {print "FAIL: outside /usr: " $6; bad=1} END {exit bad}' ||
  fail=1
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ && $6 ~ /^\.\/usr\/bin\// && $1 != "-rwxr-xr-x" {print "FAIL: " $1 " " $6; bad=1} END {exit bad}' ||
  fail=1

# The programs come stripped (the build keeps its debugging information).
dpkg-deb -x "$deb" "$out/root"
for p in "$out"/root/usr/bin/*; do
  if readelf -S "$p" | grep '\.debug_info' >/dev/null; then problem "${p#"$out"/root} still has debugging information"; fi
done
exit $fail
