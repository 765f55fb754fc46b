"""Self-test of the fault proxy of the sweeps: without a fault it relays the
server's stream whole and records where each packet ends; a cut gives the
client exactly the bytes before it; a change replaces the one packet it
names and leaves the rest as they were; a fault that the stream never
reaches is reported as not applied; and the connections after the first
pass unchanged.  The server is a stand-in that sends a fixed series of
packets once the client has sent its query.
"""
import os
import socket
import struct
import sys
import threading
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from vexdb_fault_proxy import MUTATIONS, Cut, FaultProxy, Mutation  # noqa: E402

# A column count, a column definition's strings, a text row, an end packet.
PAYLOADS = [b"\x02", b"\x03def\x02db\x01t\x01t\x01a\x01a", b"\x05hello\xfb\x03abc",
            b"\xfe\x00\x00\x02\x00"]
STREAM = b"".join(struct.pack("<I", len(p))[:3] + bytes([i + 1]) + p
                  for i, p in enumerate(PAYLOADS))
ENDS = [sum(len(p) + 4 for p in PAYLOADS[:i + 1]) for i in range(len(PAYLOADS))]
QUERY = b"\x07\x00\x00\x00\x03SELECT"


class StandIn:
    """A server that answers every connection's first bytes with STREAM and
    closes it."""

    def __init__(self):
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(8)
        self.port = self.listener.getsockname()[1]
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            with conn:
                conn.recv(65536)
                conn.sendall(STREAM)

    def close(self):
        self.listener.close()


def exchange(port):
    """Sends the query through the proxy; returns every byte received
    until the proxy closes the connection."""
    with socket.create_connection(("127.0.0.1", port), timeout=30) as client:
        client.sendall(QUERY)
        received = b""
        while True:
            data = client.recv(65536)
            if not data:
                return received
            received += data


def packet(i):
    start = ENDS[i - 1] if i else 0
    return STREAM[start:ENDS[i]]


def changed(index, mutation):
    """STREAM with packet `index` as `mutation` changes it."""
    whole = packet(index)
    return (STREAM[:ENDS[index] - len(whole)] + mutation.apply(whole[:4], whole[4:], True)
            + STREAM[ENDS[index]:])


class FaultProxyTest(unittest.TestCase):
    def setUp(self):
        self.server = StandIn()
        self.addCleanup(self.server.close)

    def through(self, fault):
        with FaultProxy(self.server.port, fault) as proxy:
            received = exchange(proxy.port)
        return received, proxy

    def test_faults(self):
        # (name, fault, bytes the client receives, fault applied)
        drop = Mutation("drop", 1, 7)
        cases = [
            ("no fault", None, STREAM, False),
            ("cut before the first byte", Cut(0), b"", True),
            ("cut inside the second packet", Cut(ENDS[0] + 3), STREAM[:ENDS[0] + 3], True),
            ("cut at the last boundary but one", Cut(ENDS[-2]), STREAM[:ENDS[-2]], True),
            ("cut at the end of the stream", Cut(len(STREAM)), STREAM, False),
            ("a packet dropped", drop, STREAM[:ENDS[0]] + STREAM[ENDS[1]:], True),
            ("a packet doubled", Mutation("double", 2, 7),
             STREAM[:ENDS[2]] + packet(2) + STREAM[ENDS[2]:], True),
            ("a packet past the end", Mutation("flip", len(PAYLOADS), 7), STREAM, False),
        ] + [("changed packet: " + kind, Mutation(kind, 2, 11),
              changed(2, Mutation(kind, 2, 11)), True) for kind in MUTATIONS]
        for name, fault, expected, applied in cases:
            with self.subTest(name):
                received, proxy = self.through(fault)
                self.assertEqual(received, expected)
                self.assertEqual(proxy.fault_applied, applied)
        # Each change does change the packet it names.
        for kind in MUTATIONS:
            with self.subTest("a change of kind " + kind):
                self.assertNotEqual(changed(2, Mutation(kind, 2, 11)), STREAM)

    def test_boundaries_are_the_packet_ends(self):
        received, proxy = self.through(None)
        self.assertEqual(proxy.boundaries, ENDS)
        self.assertEqual(proxy.server_bytes, len(STREAM))

    def test_the_connections_after_the_first_pass_unchanged(self):
        with FaultProxy(self.server.port, Cut(5)) as proxy:
            first = exchange(proxy.port)
            second = exchange(proxy.port)
        self.assertEqual((first, second), (STREAM[:5], STREAM))
        self.assertEqual(proxy.connections, 2)
        self.assertTrue(proxy.fault_applied)


if __name__ == "__main__":
    unittest.main(verbosity=2)
