#!/usr/bin/env python3
"""Records the seed of dump_conversation_fuzz: a full dump of the demo
catalog against the test server, with the server's bytes cut into the
replies that answer each packet of the dump, in the fuzz target's input
form (an options byte of 0, then the replies separated by F5 F5 F5 F5).

  python3 tests/fuzz/make_conversation_seed.py VEXDBDUMP OUTPUT
"""
import os
import select
import socket
import subprocess
import sys
import tempfile
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "server"))
from harness import TestServer  # noqa: E402

SEPARATOR = b"\xf5\xf5\xf5\xf5"
DUMP_ARGS = ["--force", "--user=root", "--ssl-mode=DISABLED", "--all-databases", "--routines",
             "--events"]


def record(upstream_port, listener, replies):
    """Relays one connection; replies[k] gets the server's bytes that
    follow the dump's k-th packet."""
    client, _ = listener.accept()
    server = socket.create_connection(("127.0.0.1", upstream_port))
    pending = b""
    while True:
        ready, _, _ = select.select([client, server], [], [], 5)
        if not ready:
            break
        if client in ready:
            data = client.recv(65536)
            if not data:
                break
            pending += data
            while len(pending) >= 4:
                length = int.from_bytes(pending[:3], "little")
                if len(pending) < 4 + length:
                    break
                pending = pending[4 + length:]
                replies.append(b"")
            server.sendall(data)
        if server in ready:
            data = server.recv(65536)
            if not data:
                break
            replies[-1] += data
            client.sendall(data)
    client.close()
    server.close()


def main():
    program, output = os.path.abspath(sys.argv[1]), sys.argv[2]
    home = tempfile.mkdtemp()
    replies = [b""]
    with TestServer(catalog=os.path.join(HERE, "..", "..", "demo", "catalog.json")) as server:
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        listener.settimeout(60)
        relay = threading.Thread(target=record, args=(server.port, listener, replies))
        relay.start()
        subprocess.run([program, "--no-defaults", "--host=127.0.0.1",
                        "--port=%d" % listener.getsockname()[1]] + DUMP_ARGS,
                       cwd=home, env=dict(os.environ, HOME=home), stdout=subprocess.DEVNULL,
                       check=True, timeout=60)
        relay.join()
    # The reply to the final quit is the close itself.
    while replies and not replies[-1]:
        replies.pop()
    with open(output, "wb") as f:
        f.write(b"\x00" + SEPARATOR.join(replies))


if __name__ == "__main__":
    main()
