"""A proxy that breaks what a VexDB protocol peer says, for sweeps of the
dump against a broken or hostile server.

It stands between a client and an upstream server on loopback ports and
relays both directions of every connection the client opens.  The
client's bytes pass unchanged; the server's bytes on the first connection
(the main one of a dump; the connections of its workers come later and
pass unchanged) go through one fault, chosen before the connection:

- Cut(offset): the connection is closed after `offset` bytes of the
  server's stream (0 closes it before the greeting).
- Mutation(kind, packet, seed): the server's stream is framed into packets
  (3-byte little-endian length, 1-byte sequence number; the sweep runs
  without TLS and compression) and packet number `packet` (from 0) is
  changed as `kind` says, with positions and values drawn from `seed`.

Without a fault the proxy records where each server packet of the first
connection ends, which gives the cut points of a sweep; fault_applied
tells whether the fault took effect (a cut or a packet number past the end
of the stream never does).  A connection on which both directions
stay quiet for `idle_close` seconds after the fault took effect is closed,
as a server closes a stalled connection: a dropped reply must end the run,
not leave both sides waiting for each other.

Standard library only, and independent of the C++ code: it knows the
packet framing and the length-encoded integer markers, nothing more.
"""
import random
import select
import socket
import struct
import threading
import time

# Length-encoded integer markers of the protocol: NULL value, 2-, 3- and
# 8-byte lengths.
LENENC_NULL, LENENC_2, LENENC_3, LENENC_8 = 0xFB, 0xFC, 0xFD, 0xFE
# A packet that begins with it (and is shorter than 16 MB) ends the rows: a
# change that puts it first makes a valid, shorter answer, not a broken one.
END_MARKER = 0xFE

MUTATIONS = ("flip", "sequence", "drop", "double", "short", "huge_lenenc", "truncated_lenenc",
             "null_field", "huge_header")


class Cut:
    def __init__(self, offset):
        self.offset = offset

    def __repr__(self):
        return "Cut(%d)" % self.offset


def value_prefixes(payload):
    """Offsets of the length prefixes when the payload is a sequence of
    length-encoded strings that fills it exactly (text rows, column
    definitions, OK packets), else None."""
    prefixes, i = [], 0
    while i < len(payload):
        prefixes.append(i)
        b = payload[i]
        if b < LENENC_NULL:
            i += 1 + b
        elif b == LENENC_NULL:
            i += 1
        elif b in (LENENC_2, LENENC_3, LENENC_8):
            width = {LENENC_2: 2, LENENC_3: 3, LENENC_8: 8}[b]
            if i + 1 + width > len(payload):
                return None
            i += 1 + width + int.from_bytes(payload[i + 1:i + 1 + width], "little")
        else:
            return None
    return prefixes if i == len(payload) else None


class Mutation:
    """One change of one server packet.  Changes aim at the protocol's own
    structure (packet headers, sequence numbers, length prefixes, packet
    ends, the fixed fields of OK and end packets), never at the bytes
    inside a value: a changed value byte is a different answer that no
    client can tell from the right one.  Before the first command
    (greeting, authentication) only the framing is changed."""

    def __init__(self, kind, packet, seed):
        if kind not in MUTATIONS:
            raise ValueError("unknown mutation %r" % kind)
        self.kind = kind
        self.packet = packet
        self.seed = seed

    def __repr__(self):
        return "Mutation(%r, %d, %d)" % (self.kind, self.packet, self.seed)

    def apply(self, header, payload, commands_started=True):
        """The bytes that replace one packet (header and payload)."""
        rng = random.Random(self.seed)
        length, sequence = header[0] | header[1] << 8 | header[2] << 16, header[3]
        body = bytearray(payload)
        kind = self.kind
        prefixes = value_prefixes(payload) if commands_started else None
        if kind in ("flip", "huge_lenenc", "truncated_lenenc", "null_field") and not prefixes:
            if commands_started and kind == "flip" and body and body[0] == 0xFE:
                # An end packet: its warning count and status flags.
                body[rng.randrange(1, len(body)) if len(body) > 1 else 0] ^= rng.randint(1, 255)
                return struct.pack("<I", len(body))[:3] + bytes([sequence]) + bytes(body)
            kind = "short" if body and commands_started else "sequence"
        if kind == "drop":
            return b""
        if kind == "double":
            return bytes(header) + payload + bytes(header) + payload
        if kind == "sequence":
            sequence = (sequence + rng.randint(1, 255)) & 0xFF
        elif kind == "huge_header":
            # A length far beyond what follows: the reader waits or refuses.
            length = rng.choice((0xFFFFFF, 0xFFFFFE, length + rng.randint(1, 1000)))
            return struct.pack("<I", length)[:3] + bytes([sequence]) + payload
        elif not body:
            return bytes(header) + payload
        elif kind == "short":
            body = body[:rng.randrange(len(body))]
        elif kind == "flip":
            at = rng.choice(prefixes)
            bits = [1 << b for b in range(8) if not (at == 0 and body[0] ^ 1 << b == END_MARKER)]
            body[at] ^= rng.choice(bits)
        elif kind == "huge_lenenc":
            at = rng.choice(prefixes)
            # The 8-byte form would make the packet an end-of-rows packet.
            marker = rng.choice((LENENC_3, LENENC_8) if at else (LENENC_3,))
            width = 8 if marker == LENENC_8 else 3
            big = bytes([marker]) + (2 ** (8 * width) - rng.randint(1, 255)).to_bytes(width,
                                                                                      "little")
            body[at:at + len(big)] = big[:len(body) - at]
        elif kind == "truncated_lenenc":
            # A length marker whose bytes run past the end of the packet.
            at = rng.choice(prefixes)
            marker = rng.choice((LENENC_2, LENENC_3, LENENC_8) if at else (LENENC_2, LENENC_3))
            body = body[:at] + bytes([marker]) + bytes(rng.randrange(2))
        elif kind == "null_field":
            # A NULL marker where a non-empty value starts: the value's own
            # bytes then stand where the next values should.
            filled = [p for p in prefixes if body[p] not in (0, LENENC_NULL)]
            if not filled:
                body = body[:rng.randrange(len(body))]
            else:
                body[rng.choice(filled)] = LENENC_NULL
        return struct.pack("<I", len(body))[:3] + bytes([sequence]) + bytes(body)


class FaultProxy:
    """The proxied connections to the server on `upstream_port`; `port` is
    where the client connects.  The fault and what is recorded concern the
    first connection."""

    def __init__(self, upstream_port, fault=None, idle_close=1.0, host="127.0.0.1"):
        self.upstream = (host, upstream_port)
        self.fault = fault
        self.idle_close = idle_close
        self.boundaries = []  # server-stream offsets where a packet ends
        self.server_bytes = 0  # bytes of the server's stream seen
        self.fault_applied = False
        self.connections = 0  # accepted so far
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind((host, 0))
        self.listener.listen(64)
        self.port = self.listener.getsockname()[1]
        self.closing = threading.Event()
        self.relays = []
        self.thread = threading.Thread(target=self._accept, daemon=True)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        self.closing.set()
        self.thread.join(timeout=10)
        try:
            self.listener.close()
        except OSError:
            pass
        for relay in self.relays:
            relay.join(timeout=10)

    def _accept(self):
        deadline = time.monotonic() + 60
        while not self.closing.is_set() and time.monotonic() < deadline:
            ready, _, _ = select.select([self.listener], [], [], 0.05)
            if not ready:
                continue
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            first = self.connections == 0
            self.connections += 1
            relay = threading.Thread(target=self._serve, args=(client, first), daemon=True)
            self.relays.append(relay)
            relay.start()

    def _serve(self, client, first):
        try:
            upstream = socket.create_connection(self.upstream, timeout=10)
        except OSError:
            client.close()
            return
        try:
            if first:
                self._relay(client, upstream)
            else:
                self._pass(client, upstream)
        except OSError:
            pass
        finally:
            for s in (client, upstream):
                try:
                    s.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                s.close()

    def _pass(self, client, upstream):
        """Relays both directions unchanged until either side closes."""
        while True:
            ready, _, _ = select.select([client, upstream], [], [])
            for source in ready:
                data = source.recv(65536)
                if not data:
                    return
                (upstream if source is client else client).sendall(data)

    def _relay(self, client, upstream):
        pending = b""  # server bytes not yet framed into whole packets
        packets = 0
        commands_started = False
        last = time.monotonic()
        client.settimeout(30)
        while True:
            ready, _, _ = select.select([client, upstream], [], [], 0.05)
            if not ready:
                if self.fault_applied and time.monotonic() - last > self.idle_close:
                    return
                continue
            last = time.monotonic()
            if client in ready:
                data = client.recv(65536)
                if not data:
                    return
                # A query (packet number 0, command 3) ends the handshake.
                if len(data) > 4 and data[3] == 0 and data[4] == 3:
                    commands_started = True
                upstream.sendall(data)
            if upstream in ready:
                data = upstream.recv(65536)
                if not data:
                    return
                if isinstance(self.fault, Cut):
                    room = self.fault.offset - self.server_bytes
                    self.server_bytes += len(data)
                    if room < len(data):
                        client.sendall(data[:room])
                        self.fault_applied = True
                        return
                    client.sendall(data)
                    continue
                pending += data
                out = bytearray()
                while len(pending) >= 4:
                    length = pending[0] | pending[1] << 8 | pending[2] << 16
                    if len(pending) < 4 + length:
                        break
                    header, payload = pending[:4], pending[4:4 + length]
                    pending = pending[4 + length:]
                    self.server_bytes += 4 + length
                    self.boundaries.append(self.server_bytes)
                    if isinstance(self.fault, Mutation) and packets == self.fault.packet:
                        out += self.fault.apply(header, payload, commands_started)
                        self.fault_applied = True
                    else:
                        out += header + payload
                    packets += 1
                if out:
                    client.sendall(bytes(out))
