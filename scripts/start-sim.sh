# shellcheck shell=bash
# Sourced by the scripts that run a program against a simulated chip.
#
# firstLine FILE: the first line a program in the background writes to FILE,
# once it is there, within 5 s (empty when none came).
firstLine() {
  for _ in $(seq 100); do
    [ -s "$1" ] && break
    sleep 0.05
  done
  head -n 1 "$1"
}

# startSim DIR SIM [OPTION]...: starts tamrin-sim with the options in the
# background, its output in DIR/sim.out and DIR/sim.err, and waits up to 5 s
# for its first line, the pty. Sets simpid and pty; when no pty comes, shows
# the simulator's errors and exits 1.
startSim() {
  local dir=$1 program=$2
  shift 2
  "$program" "$@" >"$dir/sim.out" 2>"$dir/sim.err" &
  simpid=$!
  pty=$(firstLine "$dir/sim.out")
  [ -n "$pty" ] || { echo "tamrin-sim did not start:" >&2; cat "$dir/sim.err" >&2; exit 1; }
}
