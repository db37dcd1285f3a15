#!/usr/bin/env bash
# Runs a command on a pseudo-terminal of its own, where wine gives the Windows programs a console (Ctrl+C needs one).
#
#   with-console.sh COMMAND [ARG]...
#
# The exit status is the command's. Its output comes through wine's console,
# which draws blanks as cursor moves; they are turned back into text here.
set -euo pipefail
if ! command -v script >/dev/null; then
  . "$(dirname "$0")/../../scripts/skip.sh"
  skipOrFail "with-console.sh: script (util-linux) is missing"
fi
script -qfec "$(printf '%q ' "$@")" /dev/null </dev/null |
  sed -u -e 's/\x1b\[K\x1b\[1C/ /g' -e 's/\x1b\[[?0-9;]*[A-Za-z]//g' -e 's/\r//g'
