#!/usr/bin/env bash
# velmo-cli's bash completion, called as bash calls it: a table of command lines, each with the replies it must give.
#
#   bash_completion_test.sh COMPLETION VELMO_CLI
#
# The lines are split into COMP_WORDS as bash splits them (at blanks, and at
# the "=" and ":" of COMP_WORDBREAKS into words of their own), so "--lang=d"
# reaches the function as "--lang" "=" "d". Ports come from a made-up system
# root with two boards in /dev and /sys.
set -uo pipefail
completion=$1
velmoCli=$2

# shellcheck source=../../scripts/temp-dir.sh
source "$(dirname "$0")/../../scripts/temp-dir.sh"
tempDir work completion

# Files for the FILE.hex arguments and --svg.
mkdir -p "$work/files/sub" "$work/files/more.hex.d"
touch "$work/files/a.hex" "$work/files/B.HEX" "$work/files/notes.txt" "$work/files/chart.svg" \
  "$work/files/my board.hex"

# Two boards of one USB ID with their serial numbers, one of another ID without one.
root=$work/root
board() {  # board NAME VID PID SERIAL
  local usb=$root/sys/devices/pci0000:00/usb1/1-$1
  mkdir -p "$usb/1-$1:1.0" "$root/sys/class/tty/$1" "$root/dev"
  printf '%s\n' "$2" >"$usb/idVendor"
  printf '%s\n' "$3" >"$usb/idProduct"
  [ -n "$4" ] && printf '%s\n' "$4" >"$usb/serial"
  ln -s "$usb/1-$1:1.0" "$root/sys/class/tty/$1/device"
  touch "$root/dev/$1"
}
board ttyACM0 04d8 000b A1B2
board ttyACM1 04d8 000b C3D4
board ttyACM3 1234 5678 ''
mkdir -p "$root/dev/serial/by-id"
ln -s ../../ttyACM0 "$root/dev/serial/by-id/usb-Quorn_Tamrin_A1B2-if00"
mkdir -p "$work/pty"
touch "$work/pty/pts7"

# shellcheck source=/dev/null
source "$completion" || { echo "cannot source $completion"; exit 1; }
[ "$(complete -p velmo-cli 2>/dev/null)" = "complete -F _velmo_cli velmo-cli" ] ||
  { echo "the completion does not register _velmo_cli for velmo-cli"; exit 1; }
_velmo_cli_root=$root
COMP_WORDBREAKS=$' \t\n"\'@><=;|&(:'

# COMP_WORDS and COMP_CWORD for a line with the cursor at its end, as bash makes them.
splitLine() {
  local line=$1 word='' c i quote=''
  COMP_WORDS=()
  for ((i = 0; i < ${#line}; i++)); do
    c=${line:i:1}
    if [ -n "$quote" ]; then
      word+=$c
      [ "$c" = "$quote" ] && quote=''
    elif [ "$c" = "'" ] || [ "$c" = '"' ]; then
      word+=$c
      quote=$c
    elif [ "$c" = ' ' ]; then
      [ -n "$word" ] && COMP_WORDS+=("$word")
      word=''
    elif [ "$c" = ':' ] || [ "$c" = '=' ]; then
      # A run of break characters is a word of its own.
      if [ -n "$word" ] && [[ $word != *[:=] ]]; then
        COMP_WORDS+=("$word")
        word=''
      fi
      word+=$c
    else
      if [[ $word == [:=]* ]]; then
        COMP_WORDS+=("$word")
        word=''
      fi
      word+=$c
    fi
  done
  COMP_WORDS+=("$word")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
}

fail=0
# check LINE WANT...: the replies, in any order, are exactly WANT.
check() {
  local line=$1
  shift
  splitLine "$line"
  COMPREPLY=()
  _velmo_cli velmo-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]:-}"
  local got want
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort)
  want=$(printf '%s\n' "$@" | sed '/^$/d' | sort)
  if [ "$got" != "$want" ]; then
    echo "FAIL: '$line'"
    echo "  words: $(printf '[%s]' "${COMP_WORDS[@]}")"
    echo "  want: $(echo $want)"
    echo "  got:  $(echo $got)"
    fail=1
  else
    echo "ok: '$line' -> $(echo $got)"
  fi
}
# includes LINE WANT...: the replies hold every WANT (lists too long to spell out).
includes() {
  local line=$1 w r found
  shift
  splitLine "$line"
  COMPREPLY=()
  _velmo_cli velmo-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]:-}"
  for w in "$@"; do
    found=''
    for r in "${COMPREPLY[@]}"; do [ "$r" = "$w" ] && found=1; done
    if [ -z "$found" ]; then
      echo "FAIL: '$line' does not offer $w (got: ${COMPREPLY[*]})"
      fail=1
      return
    fi
  done
  echo "ok: '$line' offers $*"
}

v=$velmoCli
commands=(program verify read run identify peek poke watch describe registers ports version udev-rule)

# Commands, and what is no command.
check "$v pro" program
check "$v p" program peek poke ports
check "$v " "${commands[@]}"
check "$v --port auto pro" program
check "$v --port=auto pro" program
check "$v -p /dev/ttyACM0 --lang de ve" verify version
check "$v program a.hex ve"

# Option values, after a blank and after "=".
check "$v --lang " en de
check "$v --lang=" en de
check "$v --lang=d" de
check "$v program x.hex --lang e" en
check "$v --chip 145" 1454 1455 1459
check "$v --chip=1459 registers --chip 1" 1454 1455 1459
check "$v --wait "
check "$v --program-options "

# Options: the global ones before the command, each command's own after it.
check "$v --ver" --verbose --verify-options --version
check "$v --ski" --skip-unchanged
check "$v program --no" --no-verify --no-run
check "$v program --ig" --ignore-config --ignore-device-id
check "$v program --with"
check "$v verify --with" --with-boot-loader
check "$v read --with" --with-boot-loader
check "$v verify --no" --no-config
check "$v read --" --lang --json --quiet --help --version --port --wait --verbose --save-options \
  --stored-options --all-words --long-lines --with-boot-loader
check "$v describe --c" --chip
check "$v registers -" --lang --json -q --quiet -h --help --version -p --port --chip
includes "$v program -" -q -v -p --port --json --help --repeat --keep-unused --skip-unchanged --no-verify
includes "$v watch --" --period --count --duration --csv --json --decimal --svg --full-range --force
check "$v watch --c" --count --csv
check "$v -- --"

# FILE.hex: HEX files (any case) and folders, nothing else; one file only.
cd "$work/files" || exit 1
check "$v program " a.hex B.HEX "my board.hex" sub more.hex.d
check "$v verify a" a.hex
check "$v read --long-lines s" sub
check "$v program a.hex "
check "$v -- program " a.hex B.HEX "my board.hex" sub more.hex.d
check "$v watch --svg " chart.svg sub more.hex.d
check "$v watch --svg=c" chart.svg
cd - >/dev/null || exit 1

# Ports: the forms, the ports present, their USB IDs and serial numbers, paths.
check "$v --port " auto all usb: serial: "$root/dev/ttyACM0" "$root/dev/ttyACM1" "$root/dev/ttyACM3" \
  "$root/dev/serial/by-id/usb-Quorn_Tamrin_A1B2-if00"
check "$v -p a" auto all
check "$v --port us" usb:
check "$v --port usb:" 04d8:000b 1234:5678
check "$v --port usb:04" 04d8:000b
check "$v --port usb:04d8:" 000b
check "$v --port serial:" A1B2 C3D4
check "$v --port serial:C" C3D4
check "$v --port=" auto all usb: serial: "$root/dev/ttyACM0" "$root/dev/ttyACM1" "$root/dev/ttyACM3" \
  "$root/dev/serial/by-id/usb-Quorn_Tamrin_A1B2-if00"
check "$v --port=serial:A" A1B2
check "$v program x.hex -p $work/pty/p" "$work/pty/pts7"
check "$v udev-rule " 04d8:000b 1234:5678
check "$v udev-rule 12" 1234:5678
check "$v udev-rule 1234:5678 "

# Registers by name, any case, from the program's own catalogue; --chip narrows them.
check "$v peek porta" PORTA
check "$v peek PORT" PORTA PORTB PORTC
check "$v --chip 1454 peek PORT" PORTA PORTC
check "$v describe --chip=1454 PORT" PORTA PORTC
check "$v poke LATA "
check "$v watch PORTA PORT" PORTB PORTC
check "$v watch PORTA portc PORT" PORTB
check "$v peek PORTA "

exit $fail
