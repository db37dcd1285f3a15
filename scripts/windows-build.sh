#!/usr/bin/env bash
# Cross-builds Velmo for 64-bit Windows with mingw-w64 into BUILD (default build-windows), incrementally.
#
#   windows-build.sh [BUILD]
#
# googletest is built for mingw once, from Debian's sources in
# /usr/src/googletest, into BUILD/googletest; the project then finds it like
# any installed package. Settings from the environment, each kept in the
# build's cache until given again: BUILD_TYPE (first default RelWithDebInfo),
# WERROR (ON/OFF), VELMO_TAMRIN_SIM (the Linux tamrin-sim that the COM port
# tests put behind COMn). JOBS sets the parallel jobs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-windows}
mkdir -p "$build"
build=$(cd "$build" && pwd)
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
toolchain=$root/cmake/mingw-w64-x86_64.cmake
gtestSource=/usr/src/googletest

for tool in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-windres; do
  command -v "$tool" >/dev/null || { echo "windows-build.sh: $tool is missing (make deps installs it)" >&2; exit 1; }
done
[ -f "$gtestSource/CMakeLists.txt" ] || { echo "windows-build.sh: no googletest sources in $gtestSource" >&2; exit 1; }

# One build at a time in this folder; windows-test.sh already holds the lock.
if [ "${VELMO_WINDOWS_LOCK:-}" != "$build" ]; then
  exec 9>"$build/.lock"
  flock 9
  export VELMO_WINDOWS_LOCK=$build
fi

gtestConfig=$build/googletest/lib/cmake/GTest/GTestConfig.cmake
if [ ! -f "$gtestConfig" ]; then
  echo "== googletest for mingw"
  cmake -S "$gtestSource" -B "$build/googletest-build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$build/googletest" -DBUILD_GMOCK=ON >/dev/null
  cmake --build "$build/googletest-build" -j "$jobs" >/dev/null
  cmake --install "$build/googletest-build" >/dev/null
fi

args=(-DVELMO_QT=OFF -DVELMO_BENCH=OFF -DVELMO_SANITIZE=OFF
      -DGTest_DIR="$(dirname "$gtestConfig")"
      # Listing a test program's cases needs wine; at ctest time the prefix is ready.
      -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST)
if [ ! -f "$build/CMakeCache.txt" ]; then
  args+=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}")
elif [ -n "${BUILD_TYPE:-}" ]; then
  args+=(-DCMAKE_BUILD_TYPE="$BUILD_TYPE")
fi
[ -n "${WERROR:-}" ] && args+=(-DVELMO_WERROR="$WERROR")
[ -n "${VELMO_TAMRIN_SIM:-}" ] && args+=(-DVELMO_TAMRIN_SIM="$VELMO_TAMRIN_SIM")

cmake -S "$root" -B "$build" "${args[@]}" >"$build/configure.log" || { cat "$build/configure.log" >&2; exit 1; }
cmake --build "$build" -j "$jobs"
