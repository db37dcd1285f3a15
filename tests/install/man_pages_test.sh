#!/usr/bin/env bash
# The man pages render without a warning, and they and the bash completion know every command and option the programs' help names.
#
#   man_pages_test.sh DOC_DIR VELMO_CLI TAMRIN_SIM
#
# The help texts are the programs' own; a new option there that the man page
# or the completion lacks fails here. With per-command help (when
# "velmo-cli COMMAND --help" differs from "velmo-cli --help") each command's
# options must be offered for that very command.
set -uo pipefail
# No "grep -q" after a pipe here: it may leave before printf has written
# everything, and the printf's broken pipe then fails the pipeline.
doc=$1
velmoCli=$2
tamrinSim=$3
# shellcheck source=/dev/null
source "$(dirname "$0")/../../scripts/skip.sh"
for tool in groff man; do
  command -v "$tool" >/dev/null || skipOrFail "$tool is missing (groff-base, man-db)"
done
export LC_ALL=C.UTF-8 MANWIDTH=80
unset MANPAGER PAGER MAN_KEEP_FORMATTING

fail=0
problem() {
  echo "FAIL: $*"
  fail=1
}

# Rendering: groff with every warning, and man as a reader gets the page.
for page in "$doc"/velmo-cli.1 "$doc"/velmo.1 "$doc"/tamrin-sim.1; do
  warnings=$(groff -man -ww -z "$page" 2>&1)
  [ -z "$warnings" ] || problem "groff warns about $page: $warnings"
  warnings=$(man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || problem "man warns about $page: $warnings"
  # mandb reads the NAME line for whatis and apropos.
  if command -v lexgrog >/dev/null; then
    name=$(basename "$page" .1)
    lexgrog "$page" | grep "\"$name - " >/dev/null || problem "$page: lexgrog finds no '$name - ...' NAME line: $(lexgrog "$page")"
  fi
  echo "rendered: $page"
done

# The text of a page, plain ASCII on one long line per paragraph.
text() { groff -man -rLL=400n -Tascii -P-cbou "$1" 2>/dev/null; }

# Options in a help text: words that begin with "-" or "--" after a blank or bracket.
optionsIn() { grep -oE -- '(^|[^[:alnum:]-])--?[a-z][a-z-]*' | sed -E 's/^[^-]+//' | sort -u; }

# The commands of velmo-cli's help: the block under "Commands:", first words.
help=$("$velmoCli" --help)
mapfile -t commands < <(printf '%s\n' "$help" |
  sed -n '/^Commands:$/,/^$/p' | sed -nE 's/^  ([a-z][a-z-]*).*/\1/p')
[ ${#commands[@]} -ge 12 ] || problem "found only ${#commands[@]} commands in the help: ${commands[*]}"

# shellcheck source=/dev/null
source "$doc/velmo-cli.bash-completion"
manText=$(text "$doc/velmo-cli.1")
commandsSection=$(printf '%s\n' "$manText" | sed -n '/^COMMANDS$/,/^OPTIONS$/p')
read -ra completedCommands <<<"$_velmo_cli_commands"
for c in "${commands[@]}"; do
  printf '%s\n' "$commandsSection" | grep -E "^ +$c( |$)" >/dev/null || problem "velmo-cli.1 has no entry for the command $c"
  printf '%s\n' "${completedCommands[@]}" | grep -x -- "$c" >/dev/null || problem "the completion does not offer the command $c"
done
echo "commands: ${commands[*]}"

mapfile -t completedOptions < <(_velmo_cli_all_options)
# Words as the page shows them: an option followed by something that is not part of a name.
inPage() { printf '%s\n' "$manText" | grep -E -- "(^|[^[:alnum:]-])$1([^[:alnum:]-]|$)" >/dev/null; }
checkOptions() {  # checkOptions WHAT OPTION...
  local what=$1 o
  shift
  for o in "$@"; do
    inPage "$o" || problem "velmo-cli.1 does not name $o ($what)"
    printf '%s\n' "${completedOptions[@]}" | grep -x -- "$o" >/dev/null || problem "the completion does not know $o ($what)"
  done
}
mapfile -t options < <(printf '%s\n' "$help" | optionsIn)
[ ${#options[@]} -ge 20 ] || problem "found only ${#options[@]} options in the help: ${options[*]}"
checkOptions "velmo-cli --help" "${options[@]}"
echo "options of velmo-cli --help: ${options[*]}"

for c in "${commands[@]}"; do
  commandHelp=$("$velmoCli" "$c" --help 2>&1)
  [ "$commandHelp" = "$help" ] && continue
  mapfile -t options < <(printf '%s\n' "$commandHelp" | optionsIn)
  checkOptions "velmo-cli $c --help" "${options[@]}"
  # Offered for this command: what "velmo-cli COMMAND -" completes to.
  COMP_WORDS=(velmo-cli "$c" -)
  COMP_CWORD=2
  COMPREPLY=()
  _velmo_cli velmo-cli - "$c"
  for o in "${options[@]}"; do
    printf '%s\n' "${COMPREPLY[@]}" | grep -x -- "$o" >/dev/null || problem "the completion does not offer $o after $c"
  done
  echo "options of velmo-cli $c --help: ${options[*]}"
done

# tamrin-sim: every option of its help in its page.
simText=$(text "$doc/tamrin-sim.1")
mapfile -t options < <("$tamrinSim" --help | optionsIn)
for o in "${options[@]}"; do
  printf '%s\n' "$simText" | grep -E -- "(^|[^[:alnum:]-])$o([^[:alnum:]-]|$)" >/dev/null || problem "tamrin-sim.1 does not name $o"
done
echo "options of tamrin-sim --help: ${options[*]}"

# velmo has no help text: its one option and its argument.
velmoText=$(text "$doc/velmo.1")
for w in --port FILE.hex; do
  printf '%s\n' "$velmoText" | grep -F -- "$w" >/dev/null || problem "velmo.1 does not name $w"
done

# What the page says a file manager runs is what the desktop entry runs.
desktopExec=$(sed -n 's/^Exec=//p' "$(dirname "$0")/../../resources/velmo.desktop")
desktopExec=${desktopExec% %[fFuU]}
filesSection=$(printf '%s\n' "$velmoText" | sed -n '/^FILES$/,/^EXAMPLES$/p' | tr -s ' \n' '  ')
printf '%s\n' "$filesSection" | grep -F -- "runs $desktopExec FILE.hex" >/dev/null ||
  problem "velmo.1 FILES does not say that the desktop entry runs '$desktopExec FILE.hex'"

# The sections a reader looks for.
for s in NAME SYNOPSIS DESCRIPTION COMMANDS OPTIONS "EXIT STATUS" ENVIRONMENT FILES EXAMPLES "SEE ALSO"; do
  printf '%s\n' "$manText" | grep -x "$s" >/dev/null || problem "velmo-cli.1 has no section $s"
done
for s in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT FILES EXAMPLES "SEE ALSO"; do
  printf '%s\n' "$velmoText" | grep -x "$s" >/dev/null || problem "velmo.1 has no section $s"
done
exit $fail
