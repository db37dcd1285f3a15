#!/usr/bin/env bash
# velmo-cli killed at any point of a command, then a command at once: the
# second never takes a reply that the first was still waiting for.
#
#   killed_then_again_test.sh VELMO_CLI TAMRIN_SIM HEX [RUNS] [LANES] [SEED]
#
# Each run starts a command (identify, program, verify, read, watch) on
# tamrin-sim, kills it after 0 to 300 ms (SIGINT, SIGTERM or SIGKILL: during
# the probe, the blocks or the rows), and straight after runs one command
# (read, verify, identify, program, peek). What the chip holds is known: HEX
# as programmed at the start, or, after a killed program, what a read shows
# once the line has been quiet for long enough that nothing from before can
# still arrive. Every run must then hold:
#   - the command run at once succeeds and is right: read's file is what the
#     chip holds, verify says 0 exactly when the chip holds HEX (25 else),
#     identify names the chip, peek reads its byte;
#   - the killed command ended with 0 or 128 + its signal, and a killed read
#     left its file as it was (or, with 0, as the chip holds it) and, unless
#     SIGKILL ended it, no temporary file beside it.
# RUNS (100) are shared among LANES (4) simulated chips that run side by
# side; SEED makes the choices again.
set -uo pipefail
cli=$1
sim=$2
hex=$3
runs=${4:-100}
lanes=${5:-4}
seed=${6:-$$}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../../scripts/temp-dir.sh
source "$here/../../scripts/temp-dir.sh"
tempDir work killed

# However the script ends, no lane and no simulated chip outlives it.
lanePids=()
beforeTempDirsGo() {
  for pid in "${lanePids[@]}"; do kill "$pid" 2>/dev/null; done
  for f in "$work"/lane*/sim.pid; do [ -f "$f" ] && kill "$(cat "$f")" 2>/dev/null; done
  wait 2>/dev/null
}

unset LANGUAGE LC_ALL LC_MESSAGES LANG
export XDG_CONFIG_HOME=$work/config

commands=(identify program verify read watch)
signals=(INT TERM KILL)
nexts=(read verify identify program peek)

# One lane: its own chip, runs $2 times; its failures go to $1/failures.
lane() {
  local dir=$1 count=$2 laneSeed=$3
  RANDOM=$laneSeed
  "$sim" --chip 1459 --latency-ms 1 --hold-replies >"$dir/sim.out" 2>"$dir/sim.err" &
  local simPid=$!
  echo "$simPid" >"$dir/sim.pid"
  local pty=""
  for _ in $(seq 100); do
    pty=$(head -n1 "$dir/sim.out" 2>/dev/null)
    [ -n "$pty" ] && break
    sleep 0.05
  done
  # One line per failure, each starting with the run ("setup" before the first).
  fail() { printf '%s\n' "$(printf '%s' "$*" | tr '\n' ' ')" >>"$dir/failures"; }
  if [ -z "$pty" ]; then
    fail "setup: tamrin-sim printed no terminal"
    kill "$simPid"
    return
  fi
  local v=("$cli" --port "$pty" -q)
  local program=("${v[@]}" --program-options 0x7F program "$hex")
  "${program[@]}" || fail "setup: the first program failed"
  "${v[@]}" read "$dir/golden.hex" || fail "setup: the first read failed"
  local truth=$dir/golden.hex

  local run
  for ((run = 1; run <= count; run++)); do
    local command=${commands[RANDOM % 5]} signal=${signals[RANDOM % 3]} next=${nexts[RANDOM % 5]}
    local delay=$((RANDOM % 301))
    local what="run $run: $command killed by SIG$signal after $delay ms, then $next"
    local killedArgs
    case $command in
      identify) killedArgs=("${v[@]}" identify) ;;
      program) killedArgs=("${program[@]}") ;;
      verify) killedArgs=("${v[@]}" verify "$hex") ;;
      read)
        echo old >"$dir/killed.hex"
        killedArgs=("${v[@]}" read "$dir/killed.hex")
        ;;
      watch) killedArgs=("${v[@]}" watch --period 0 TMR0) ;;
    esac
    # In a job of its own: a shell without job control starts a background
    # command with SIGINT ignored, and velmo-cli keeps it so.
    set -m
    "${killedArgs[@]}" >/dev/null 2>"$dir/killed.err" &
    local pid=$!
    set +m
    sleep "$(printf '0.%03d' "$delay")"
    kill -s "$signal" "$pid" 2>/dev/null
    wait "$pid"
    local killedStatus=$?

    # At once: nothing waits between the end of one and the start of the next.
    local status
    case $next in
      read)
        rm -f "$dir/next.hex"
        "${v[@]}" read "$dir/next.hex" 2>"$dir/next.err"
        status=$?
        ;;
      verify)
        "${v[@]}" verify "$hex" >/dev/null 2>"$dir/next.err"
        status=$?
        ;;
      identify)
        "${v[@]}" identify >"$dir/next.out" 2>"$dir/next.err"
        status=$?
        ;;
      program)
        "${program[@]}" 2>"$dir/next.err"
        status=$?
        ;;
      peek)
        "${v[@]}" peek 0x8200 >"$dir/next.out" 2>"$dir/next.err"
        status=$?
        ;;
    esac

    # What the chip holds now: unchanged unless a program ran, and only a
    # killed one can have left it half written.
    if [ "$command" = program ] && [ "$next" != program ]; then
      sleep 0.4
      "${v[@]}" read "$dir/after.hex" || fail "$what: the read after a quiet line failed"
      truth=$dir/after.hex
    else
      truth=$dir/golden.hex
    fi

    case $next in
      read)
        if [ "$status" -ne 0 ]; then
          fail "$what: read ended with $status: $(head -c 200 "$dir/next.err")"
        elif ! cmp -s "$dir/next.hex" "$truth"; then
          fail "$what: read's file is not what the chip holds"
        fi
        ;;
      verify)
        local want=25
        cmp -s "$truth" "$dir/golden.hex" && want=0
        [ "$status" -eq "$want" ] || fail "$what: verify ended with $status, not $want: $(head -c 200 "$dir/next.err")"
        ;;
      identify)
        if [ "$status" -ne 0 ] || ! grep -q 'PIC16F1459' "$dir/next.out"; then
          fail "$what: identify ended with $status: $(head -c 200 "$dir/next.out") $(head -c 200 "$dir/next.err")"
        fi
        ;;
      program)
        [ "$status" -eq 0 ] || fail "$what: program ended with $status: $(head -c 200 "$dir/next.err")"
        ;;
      peek)
        # Program word 0x200's low byte, as the read shows it (FF when erased).
        local byte
        byte=$(sed -n 's/^:10040000\(..\).*/\1/p' "$truth")
        if [ "$status" -ne 0 ] || [ "$(head -n1 "$dir/next.out")" != "${byte:-FF}" ]; then
          fail "$what: peek ended with $status and read '$(head -n1 "$dir/next.out")'"
        fi
        ;;
    esac

    local signalStatus
    case $signal in INT) signalStatus=130 ;; TERM) signalStatus=143 ;; KILL) signalStatus=137 ;; esac
    if [ "$killedStatus" -ne 0 ] && [ "$killedStatus" -ne "$signalStatus" ]; then
      fail "$what: the killed command ended with $killedStatus: $(head -c 200 "$dir/killed.err")"
    fi
    if [ "$command" = read ]; then
      if [ "$killedStatus" -eq 0 ]; then
        cmp -s "$dir/killed.hex" "$dir/golden.hex" || fail "$what: the read that ended with 0 wrote a wrong file"
      elif [ "$(cat "$dir/killed.hex")" != old ]; then
        fail "$what: the killed read changed the file that was there"
      fi
      local left
      left=$(find "$dir" -name 'killed.hex.*' | head -n1)
      if [ -n "$left" ] && [ "$signal" != KILL ]; then fail "$what: the killed read left $left"; fi
      rm -f "$dir"/killed.hex.*
    fi

    # A chip that a killed program left half written gets the whole program back.
    if ! cmp -s "$truth" "$dir/golden.hex"; then
      "${program[@]}" 2>/dev/null || fail "$what: programming it again failed"
    fi
  done
  kill "$simPid"
  wait "$simPid" 2>/dev/null
}

echo "seed $seed: $runs runs on $lanes chips"
perLane=$(((runs + lanes - 1) / lanes))
for ((i = 1; i <= lanes; i++)); do
  mkdir -p "$work/lane$i"
  lane "$work/lane$i" "$perLane" $((seed + i)) 2>>"$work/lane$i/shell.err" &
  lanePids+=($!)
done
wait

failed=0
for ((i = 1; i <= lanes; i++)); do
  if [ -s "$work/lane$i/failures" ]; then
    sed "s/^/chip $i: /" "$work/lane$i/failures"
    failed=$((failed + $(cut -d: -f1 "$work/lane$i/failures" | sort -u | wc -l)))
  fi
done
echo "$((perLane * lanes - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
