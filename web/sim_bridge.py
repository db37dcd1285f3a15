#!/usr/bin/python3
"""sim_bridge: relays a WebSocket to a serial device (tamrin-sim's pty), so that the web page reaches the simulator.

    sim_bridge.py --device /dev/pts/N [--host 127.0.0.1] [--port 0] [--ready FILE]

Binary frames carry the bytes both ways. One connection is one open of the
device: it is opened, made raw and locked (flock, as velmo's own port code
does, so that a velmo-cli on the same pty and the page never read each
other's replies) when the connection comes, and released when it goes; while
it is held, another connection is refused (HTTP 409). A text frame "flush"
drops the input the device holds unread, as tcflush does. The address it
listens on is printed on stdout as ws://HOST:PORT/ (and written to FILE).
"""
import argparse
import asyncio
import fcntl
import os
import sys
import termios
import tty

import websockets
from websockets.legacy.server import WebSocketServerProtocol

# Keep-alive pings would be bytes on no wire of ours; the page never pings.
SERVE_OPTIONS = dict(ping_interval=None, max_size=1 << 16, compression=None)


def open_device(path):
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK | os.O_CLOEXEC)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        tty.setraw(fd)
        attrs = termios.tcgetattr(fd)
        attrs[2] |= termios.CLOCAL | termios.CREAD
        attrs[6][termios.VMIN] = 0
        attrs[6][termios.VTIME] = 0
        termios.tcsetattr(fd, termios.TCSANOW, attrs)
        termios.tcflush(fd, termios.TCIFLUSH)
    except OSError:
        os.close(fd)
        raise
    return fd


class Bridge:
    """The device and the one connection that holds it."""

    def __init__(self, device):
        self.device = device
        self.fd = None
        self.owner = None

    def claim(self, owner):
        """Opens the device for owner, or answers why not (an HTTP response)."""
        if self.fd is not None:
            return (409, [("Content-Type", "text/plain")], b"the device is held by another connection\n")
        try:
            self.fd = open_device(self.device)
        except OSError as e:
            return (409, [("Content-Type", "text/plain")], f"cannot open {self.device}: {e.strerror}\n".encode())
        self.owner = owner
        return None

    def release(self, owner):
        """Closes the device if owner holds it."""
        if self.fd is not None and self.owner is owner:
            os.close(self.fd)
            self.fd = None
            self.owner = None

    def protocol(self):
        """The server's connections: each claims the device before its handshake is answered, and a handshake
        that fails after that (a plain HTTP request, a bad key) gives it back, as a closed connection does."""
        bridge = self

        class Connection(WebSocketServerProtocol):
            async def process_request(self, path, headers):
                return bridge.claim(self)

            async def handshake(self, *args, **kwargs):
                try:
                    return await super().handshake(*args, **kwargs)
                except BaseException:
                    bridge.release(self)
                    raise

        return Connection

    async def relay(self, ws, path=None):
        fd = self.fd
        loop = asyncio.get_running_loop()
        outgoing = asyncio.Queue()

        def readable():
            try:
                data = os.read(fd, 4096)
            except BlockingIOError:
                return
            except OSError:
                data = b""
            outgoing.put_nowait(data)

        loop.add_reader(fd, readable)

        async def to_page():
            while True:
                data = await outgoing.get()
                if not data:
                    await ws.close(1011, "device gone")
                    return
                await ws.send(data)

        sender = asyncio.ensure_future(to_page())
        try:
            async for message in ws:
                if isinstance(message, str):
                    if message == "flush":
                        termios.tcflush(fd, termios.TCIFLUSH)
                    continue
                view = memoryview(message)
                while view:
                    try:
                        view = view[os.write(fd, view):]
                    except BlockingIOError:
                        await asyncio.sleep(0.001)
        except websockets.ConnectionClosed:
            pass
        finally:
            sender.cancel()
            loop.remove_reader(fd)
            self.release(ws)


async def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--device", required=True)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--ready")
    args = parser.parse_args()
    bridge = Bridge(args.device)
    async with websockets.serve(bridge.relay, args.host, args.port,
                                create_protocol=bridge.protocol(), **SERVE_OPTIONS) as server:
        port = server.sockets[0].getsockname()[1]
        address = f"ws://{args.host}:{port}/"
        print(address, flush=True)
        if args.ready:
            with open(args.ready, "w") as f:
                f.write(address + "\n")
        await asyncio.Future()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        sys.exit(0)
