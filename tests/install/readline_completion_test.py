#!/usr/bin/env python3
"""velmo-cli's bash completion in a real interactive bash: Tab on a line, then the line as bash would run it.

    readline_completion_test.py COMPLETION VELMO_CLI

Each case types a line and a Tab (and maybe more keys), then goes to the start
of the line and puts `printf '<%s>\n'` before it, so that the words of the
completed line come back one per line. This is what the table test cannot
see: how bash splits the words for the function, what it replaces with the
reply, the blank it adds or not, and the quoting of file names.
"""
import os
import pty
import select
import shutil
import sys
import tempfile
import time

completion, velmo_cli = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
work = tempfile.mkdtemp(prefix="velmo-readline.")

# One board on a made-up system root, and files for FILE.hex.
usb = os.path.join(work, "root/sys/devices/usb1/1-1")
os.makedirs(os.path.join(usb, "1-1:1.0"))
os.makedirs(os.path.join(work, "root/sys/class/tty/ttyACM0"))
os.makedirs(os.path.join(work, "root/dev"))
for name, value in (("idVendor", "04d8"), ("idProduct", "000b"), ("serial", "A1B2")):
    with open(os.path.join(usb, name), "w") as f:
        f.write(value + "\n")
os.symlink(os.path.join(usb, "1-1:1.0"), os.path.join(work, "root/sys/class/tty/ttyACM0/device"))
open(os.path.join(work, "root/dev/ttyACM0"), "w").close()
os.makedirs(os.path.join(work, "files/firmware"))
open(os.path.join(work, "files/my board.hex"), "w").close()

CASES = [
    # typed, then the words of the completed line
    ("velmo-cli pro\t", ["velmo-cli", "program"]),
    ("velmo-cli pro\tx.hex", ["velmo-cli", "program", "x.hex"]),  # a blank after the command
    ("velmo-cli --lang=d\t", ["velmo-cli", "--lang=de"]),
    ("velmo-cli --port us\tZ", ["velmo-cli", "--port", "usb:Z"]),  # no blank after "usb:"
    ("velmo-cli --port usb:04\t", ["velmo-cli", "--port", "usb:04d8:000b"]),
    ("velmo-cli --port usb:04d8:0\t", ["velmo-cli", "--port", "usb:04d8:000b"]),
    ("velmo-cli -p serial:\t", ["velmo-cli", "-p", "serial:A1B2"]),
    ("velmo-cli program my\t", ["velmo-cli", "program", "my board.hex"]),  # quoted as a file name
    ("velmo-cli program fi\tZ", ["velmo-cli", "program", "firmware/Z"]),  # a folder goes on with "/"
    ("velmo-cli peek porta\t", ["velmo-cli", "peek", "PORTA"]),
]


def main():
    env = dict(os.environ, TERM="dumb", INPUTRC="/dev/null", HISTFILE="/dev/null",
               PATH=os.path.dirname(os.path.abspath(velmo_cli)) + os.pathsep + os.environ.get("PATH", ""))
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(os.path.join(work, "files"))
        os.execvpe("bash", ["bash", "--norc", "--noprofile", "-i"], env)

    buffer = b""

    def read_until(marker, seconds=20):
        # A guard against a hang, not a measure of speed.
        nonlocal buffer
        deadline = time.monotonic() + seconds
        while marker not in buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                raise RuntimeError("no %r from bash; it wrote:\n%s" % (marker, buffer.decode(errors="replace")))
            ready, _, _ = select.select([fd], [], [], left)
            if ready:
                try:
                    chunk = os.read(fd, 4096)
                except OSError:
                    chunk = b""
                if not chunk:
                    raise RuntimeError("bash ended; it wrote:\n%s" % buffer.decode(errors="replace"))
                buffer += chunk
        taken, buffer = buffer.split(marker, 1)
        return taken

    def send(text):
        os.write(fd, text.encode())

    send("PS1='$ '; bind 'set bell-style none'; _velmo_cli_root=%s/root; source %s; echo READY$((1+1))\n"
         % (work, completion))
    read_until(b"READY2")

    failed = 0
    for i, (typed, want) in enumerate(CASES):
        # Ctrl+A to the start of the line; the marker is built by the shell, so
        # that the echo of the typed line cannot be taken for it.
        send(typed + "\x01printf '<%s>\\n' " + "\n" + "echo END$((%d+1000))\n" % i)
        out = read_until(("END%d" % (i + 1000)).encode()).decode(errors="replace")
        got = [line[1:-1] for line in out.replace("\r", "").split("\n")
               if line.startswith("<") and line.endswith(">")]
        if got != want:
            print("FAIL: %r: want %s, got %s" % (typed, want, got))
            failed = 1
        else:
            print("ok: %r -> %s" % (typed, " ".join(got)))
    send("exit\n")
    os.waitpid(pid, 0)
    return failed


try:
    status = main()
finally:
    shutil.rmtree(work, ignore_errors=True)
sys.exit(status)
