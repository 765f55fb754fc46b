"""The server's end of one connection: reads and writes logical packets with
sequence numbers, in plain or compressed framing, over a plain or TLS
socket, and carries the hooks that the fault rules use (a packet budget
after which the connection is dropped, a packet of the answer replaced by
a garbled one, a wrong sequence number, raw bytes).
"""

import socket
import zlib

import vexdb_wire as wire


# What a garbled packet is replaced with: a text row whose first value
# claims 65535 bytes and has two.
GARBLED_PACKET = b"\xfc\xff\xff\x41\x41"


class ConnectionClosed(Exception):
    """The peer closed the connection, or a fault rule dropped it."""


class ProtocolViolation(Exception):
    """The client sent something that does not follow the protocol."""


class PacketStream:
    def __init__(self, sock):
        self.sock = sock
        self.seq = 0
        self.cseq = 0
        self.compress = False
        self.tls = False
        self._out = bytearray()
        self._inbuf = bytearray()  # decompressed bytes not yet consumed
        self.packet_budget = None  # packets left before a forced drop
        self.wrong_sequence_next = False
        self.before_send = None  # called once, right before the next bytes go out
        self.garbled_packet = None  # number of the answer's packet to garble
        self.answer_packets = 0     # packets of the current answer written

    # --- reading ---------------------------------------------------------

    def _recv_exact(self, count):
        data = bytearray()
        while len(data) < count:
            try:
                chunk = self.sock.recv(count - len(data))
            except (ConnectionError, OSError) as exc:
                raise ConnectionClosed(str(exc)) from exc
            if not chunk:
                raise ConnectionClosed("peer closed the connection")
            data += chunk
        return bytes(data)

    def _read_compressed_block(self):
        header = self._recv_exact(7)
        length = int.from_bytes(header[:3], "little")
        if header[3] != self.cseq & 0xFF:
            raise ProtocolViolation(
                "compressed sequence %d, expected %d" % (header[3], self.cseq & 0xFF))
        self.cseq += 1
        raw_length = int.from_bytes(header[4:7], "little")
        payload = self._recv_exact(length)
        if raw_length:
            try:
                payload = zlib.decompress(payload)
            except zlib.error as exc:
                raise ProtocolViolation("bad compressed packet: %s" % exc) from exc
            if len(payload) != raw_length:
                raise ProtocolViolation("compressed length mismatch")
        self._inbuf += payload

    def _read_physical(self):
        if not self.compress:
            header = self._recv_exact(4)
            length = int.from_bytes(header[:3], "little")
            seq = header[3]
            payload = self._recv_exact(length)
        else:
            while len(self._inbuf) < 4:
                self._read_compressed_block()
            length = int.from_bytes(self._inbuf[:3], "little")
            while len(self._inbuf) < 4 + length:
                self._read_compressed_block()
            seq = None  # inner sequence numbers are not checked
            payload = bytes(self._inbuf[4:4 + length])
            del self._inbuf[:4 + length]
        if seq is not None and seq != self.seq & 0xFF:
            raise ProtocolViolation(
                "packet sequence %d, expected %d" % (seq, self.seq & 0xFF))
        self.seq += 1
        return payload

    def read_packet(self):
        """One logical packet (pieces of 0xFFFFFF bytes joined)."""
        payload = self._read_physical()
        if len(payload) < wire.MAX_PACKET_CHUNK:
            return payload
        parts = [payload]
        while len(payload) == wire.MAX_PACKET_CHUNK:
            payload = self._read_physical()
            parts.append(payload)
        return b"".join(parts)

    def start_command(self):
        """Every command starts a new count at sequence number 0."""
        self.seq = 0
        self.cseq = 0
        self.answer_packets = 0

    # --- writing ---------------------------------------------------------

    def write_packet(self, payload):
        if self.packet_budget is not None:
            if self.packet_budget <= 0:
                self.drop()
            self.packet_budget -= 1
        if self.answer_packets == self.garbled_packet:
            # A value whose length runs past the end of its packet.
            payload = GARBLED_PACKET
        self.answer_packets += 1
        seq = self.seq
        if self.wrong_sequence_next:
            self.wrong_sequence_next = False
            seq += 7
        framed, next_seq = wire.frame(payload, seq)
        self.seq += next_seq - seq
        self._out += framed
        if len(self._out) >= 1 << 16:
            self.flush()

    def write_raw(self, data):
        """Bytes outside any framing (for malformed-packet faults)."""
        self._out += data

    def flush(self):
        if not self._out:
            return
        data = bytes(self._out)
        self._out.clear()
        if self.compress:
            blocks = []
            for pos in range(0, len(data), wire.MAX_PACKET_CHUNK):
                blocks.append(wire.compress_block(
                    data[pos:pos + wire.MAX_PACKET_CHUNK], self.cseq))
                self.cseq += 1
            data = b"".join(blocks)
        self.send_all(data)

    def send_all(self, data):
        if self.before_send is not None:
            hook, self.before_send = self.before_send, None
            hook()
        try:
            self.sock.sendall(data)
        except (ConnectionError, OSError) as exc:
            raise ConnectionClosed(str(exc)) from exc

    def drop(self):
        """Sends what was written so far and closes the connection."""
        try:
            self.flush()
        except ConnectionClosed:
            pass
        self.close()
        raise ConnectionClosed("dropped by a fault rule")

    def close(self):
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()

    def start_tls(self, context):
        self.flush()
        self.sock = context.wrap_socket(self.sock, server_side=True)
        self.tls = True
