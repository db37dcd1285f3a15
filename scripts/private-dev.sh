#!/usr/bin/env bash
# Runs COMMAND with a /dev of its own, which holds the usual nodes and the pseudo-terminals but none of the machine's serial ports.
#
#   private-dev.sh COMMAND [ARG]...
#
# wine's services (mountmgr) make a COM port of every /dev/ttyS<n>,
# /dev/ttyUSB<n> and /dev/ttyACM<n> they find when they start, counting from
# 0 up to the first that is missing, and enter it in SERIALCOMM; a test under
# wine on a machine with boards would meet them. Under this /dev wine finds
# none, and the prefix's ports are only those the tests link into its
# dosdevices. COMMAND and all it starts run in a private mount namespace
# whose /dev is a tmpfs with null, zero, full, random, urandom, tty, shm/, the
# machine's pts/ (so that every process reaches the same simulated chips), a
# ptmx beside it and the fd links; the machine's /dev is never written.
#
# Needs root. Another user runs COMMAND in the machine's /dev, saying so;
# under CI that is a failure. Inside, VELMO_PRIVATE_DEV is set, and a nested
# call runs COMMAND at once.
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: private-dev.sh COMMAND [ARG]..." >&2; exit 2; }

case ${VELMO_PRIVATE_DEV:-} in
  done) exec "$@" ;;
  setting-up)
    new=$(mktemp -d)
    mount -t tmpfs -o mode=755,nosuid,noexec velmo-dev "$new"
    for node in null zero full random urandom tty; do
      : >"$new/$node"
      mount --bind "/dev/$node" "$new/$node"
    done
    mkdir "$new/pts" "$new/shm"
    mount --rbind /dev/pts "$new/pts"
    mount --rbind /dev/shm "$new/shm"
    # A ptmx node finds its devpts in the pts/ beside it.
    mknod -m 666 "$new/ptmx" c 5 2
    ln -s /proc/self/fd "$new/fd"
    ln -s /proc/self/fd/0 "$new/stdin"
    ln -s /proc/self/fd/1 "$new/stdout"
    ln -s /proc/self/fd/2 "$new/stderr"
    mount --move "$new" /dev
    rmdir "$new"
    export VELMO_PRIVATE_DEV=done
    exec "$@"
    ;;
esac

if [ "$(id -u)" != 0 ]; then
  . "$(dirname "$0")/skip.sh"
  if [ -n "${CI:-}" ] && [ "${CI}" != false ] && [ "${CI}" != 0 ]; then
    skipOrFail "private-dev.sh: a /dev of its own needs root"
  fi
  echo "private-dev.sh: not root, so wine sees the machine's own serial ports" >&2
  export VELMO_PRIVATE_DEV=done
  exec "$@"
fi
VELMO_PRIVATE_DEV=setting-up exec unshare --mount --propagation private "$0" "$@"
