# Sourced by the test scripts that need a tool the machine may lack.
# skipOrFail REASON: a skip (exit 77, which ctest shows as skipped) on a
# developer's machine; under CI a failure, so that no stage is left out unseen.
skipOrFail() {
  if [ -n "${CI:-}" ] && [ "${CI}" != false ] && [ "${CI}" != 0 ]; then
    echo "$*; under CI this stage must run, so it fails" >&2
    exit 1
  fi
  echo "$*; skipped" >&2
  exit 77
}
