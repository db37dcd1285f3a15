# Sourced by the test scripts: one way to have a folder of the script's own.
# tempDir VAR NAME makes a fresh folder velmo-NAME.XXXXXX under $TMPDIR (or
# /tmp) and puts its path in VAR; every folder made so is removed with
# everything in it when the script exits, however it exits. A script with more
# to clean up (a process that writes into the folder) defines
# beforeTempDirsGo, which runs first.
_tempDirs=()
_removeTempDirs() {
  if declare -F beforeTempDirsGo >/dev/null; then beforeTempDirsGo || true; fi
  if [ ${#_tempDirs[@]} -gt 0 ]; then rm -rf "${_tempDirs[@]}"; fi
}
tempDir() {
  local made
  made=$(mktemp -d "${TMPDIR:-/tmp}/velmo-$2.XXXXXX") || { echo "cannot make a temporary folder" >&2; exit 1; }
  _tempDirs+=("$made")
  printf -v "$1" '%s' "$made"
  trap _removeTempDirs EXIT
}
