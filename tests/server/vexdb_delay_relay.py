#!/usr/bin/env python3
"""A relay that delays every byte by a fixed time, as a distant link does.

It listens on a loopback port and connects each client to an upstream
server on another; whatever either side sends reaches the other `delay`
seconds later (one way, so a round trip costs twice the delay), in the
same pieces and the same order.  The bytes are not looked at, so TLS and
compressed connections pass as they are.  It measures what waiting for the
server costs a client; the bandwidth of the link is not limited.

    python3 vexdb_delay_relay.py --upstream-port 3306 --delay 0.002 \\
        --port-file PORTFILE --time-limit 600

or, in a Python process, DelayRelay(upstream_port, delay).start() gives the
port in .port, and .stop() ends it.  Standard library only.
"""
import argparse
import collections
import os
import socket
import sys
import threading
import time

# Largest piece read from a socket at once.
READ_SIZE = 1 << 16


class _Direction:
    """One direction of one connection: a reader that stamps each piece
    with the time it is due, and a writer that sends it then."""

    def __init__(self, source, sink, delay, done):
        self.source, self.sink, self.delay, self.done = source, sink, delay, done
        self.pieces = collections.deque()
        self.ready = threading.Condition()

    def start(self):
        for target in (self.read_loop, self.write_loop):
            threading.Thread(target=target, daemon=True).start()

    def read_loop(self):
        while True:
            try:
                data = self.source.recv(READ_SIZE)
            except OSError:
                data = b""
            with self.ready:
                self.pieces.append((time.monotonic() + self.delay, data))
                self.ready.notify()
            if not data:
                return

    def write_loop(self):
        while True:
            with self.ready:
                while not self.pieces:
                    self.ready.wait()
                due, data = self.pieces.popleft()
            pause = due - time.monotonic()
            if pause > 0:
                time.sleep(pause)
            if not data:
                break
            try:
                self.sink.sendall(data)
            except OSError:
                break
        # The end of one direction ends the other's writes too.
        try:
            self.sink.shutdown(socket.SHUT_WR)
        except OSError:
            pass
        self.done()


class DelayRelay:
    def __init__(self, upstream_port, delay, upstream_host="127.0.0.1"):
        self.upstream = (upstream_host, upstream_port)
        self.delay = delay
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]

    def start(self):
        self.listener.listen(64)
        threading.Thread(target=self.accept_loop, daemon=True).start()
        return self

    def accept_loop(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            try:
                server = socket.create_connection(self.upstream)
            except OSError:
                client.close()
                continue
            for sock in (client, server):
                sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            self.relay(client, server)

    def relay(self, client, server):
        ended = []
        lock = threading.Lock()

        def done():
            with lock:
                ended.append(True)
                if len(ended) == 2:
                    client.close()
                    server.close()

        _Direction(client, server, self.delay, done).start()
        _Direction(server, client, self.delay, done).start()

    def stop(self):
        try:
            self.listener.close()
        except OSError:
            pass

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


def main(argv=None):
    ap = argparse.ArgumentParser(description="Relay that delays every byte by a fixed time.")
    ap.add_argument("--upstream-port", type=int, required=True)
    ap.add_argument("--upstream-host", default="127.0.0.1")
    ap.add_argument("--delay", type=float, required=True, help="seconds, one way")
    ap.add_argument("--port-file", help="file that receives the relay's port")
    ap.add_argument("--time-limit", type=float, default=300.0)
    options = ap.parse_args(argv)
    relay = DelayRelay(options.upstream_port, options.delay, options.upstream_host).start()
    if options.port_file:
        tmp = options.port_file + ".tmp"
        with open(tmp, "w") as f:
            f.write("%d\n" % relay.port)
        os.replace(tmp, options.port_file)
    print(relay.port, flush=True)
    time.sleep(options.time_limit)
    relay.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
