"""Server side of the VexDB wire format: packet framing (plain and zlib
compressed), the integer and string encodings, and the builders and parsers
of the messages the test server exchanges with a client (greeting, handshake
reply, OK, ERR, EOF, column definitions, text rows).

This module is deliberately written from the protocol description alone and
shares nothing with the C++ client, so that a misunderstanding on one side
cannot hide behind the same misunderstanding on the other.  The client used
by the self-tests (vexdb_test_client.py) has its own, separate codec.
"""

import struct
import zlib

MAX_PACKET_CHUNK = 0xFFFFFF
NULL_MARKER = 0xFB

# Capability bits.
CAP_LONG_PASSWORD = 0x00000001
CAP_FOUND_ROWS = 0x00000002
CAP_LONG_FLAG = 0x00000004
CAP_CONNECT_WITH_DB = 0x00000008
CAP_NO_SCHEMA = 0x00000010
CAP_COMPRESS = 0x00000020
CAP_ODBC = 0x00000040
CAP_LOCAL_FILES = 0x00000080
CAP_IGNORE_SPACE = 0x00000100
CAP_PROTOCOL_41 = 0x00000200
CAP_INTERACTIVE = 0x00000400
CAP_SSL = 0x00000800
CAP_IGNORE_SIGPIPE = 0x00001000
CAP_TRANSACTIONS = 0x00002000
CAP_RESERVED = 0x00004000
CAP_SECURE_CONNECTION = 0x00008000
CAP_MULTI_STATEMENTS = 0x00010000
CAP_MULTI_RESULTS = 0x00020000
CAP_PS_MULTI_RESULTS = 0x00040000
CAP_PLUGIN_AUTH = 0x00080000
CAP_CONNECT_ATTRS = 0x00100000
CAP_PLUGIN_AUTH_LENENC_DATA = 0x00200000
CAP_CAN_HANDLE_EXPIRED_PASSWORDS = 0x00400000
CAP_SESSION_TRACK = 0x00800000
CAP_DEPRECATE_EOF = 0x01000000

# Everything the test server can do; a catalog may announce less.
SERVER_CAPABILITIES = (
    CAP_LONG_PASSWORD | CAP_FOUND_ROWS | CAP_LONG_FLAG | CAP_CONNECT_WITH_DB
    | CAP_NO_SCHEMA | CAP_COMPRESS | CAP_ODBC | CAP_LOCAL_FILES
    | CAP_IGNORE_SPACE | CAP_PROTOCOL_41 | CAP_INTERACTIVE | CAP_SSL
    | CAP_IGNORE_SIGPIPE | CAP_TRANSACTIONS | CAP_RESERVED
    | CAP_SECURE_CONNECTION | CAP_MULTI_STATEMENTS | CAP_MULTI_RESULTS
    | CAP_PS_MULTI_RESULTS | CAP_PLUGIN_AUTH | CAP_CONNECT_ATTRS
    | CAP_PLUGIN_AUTH_LENENC_DATA | CAP_CAN_HANDLE_EXPIRED_PASSWORDS
    | CAP_SESSION_TRACK | CAP_DEPRECATE_EOF)

# Server status bits.
STATUS_IN_TRANS = 0x0001
STATUS_AUTOCOMMIT = 0x0002
STATUS_MORE_RESULTS = 0x0008
STATUS_NO_BACKSLASH_ESCAPES = 0x0200
STATUS_SESSION_STATE_CHANGED = 0x4000

# Command bytes.
COMMAND_NAMES = {
    0: "sleep", 1: "quit", 2: "init_db", 3: "query", 4: "field_list",
    5: "create_db", 6: "drop_db", 7: "refresh", 8: "shutdown",
    9: "statistics", 10: "process_info", 11: "connect", 12: "process_kill",
    13: "debug", 14: "ping", 15: "time", 16: "delayed_insert",
    17: "change_user", 18: "binlog_dump", 19: "table_dump",
    20: "connect_out", 21: "register_slave", 22: "stmt_prepare",
    23: "stmt_execute", 24: "stmt_send_long_data", 25: "stmt_close",
    26: "stmt_reset", 27: "set_option", 28: "stmt_fetch", 29: "daemon",
    30: "binlog_dump_gtid", 31: "reset_connection",
}
COM_QUIT, COM_INIT_DB, COM_QUERY, COM_FIELD_LIST = 1, 2, 3, 4
COM_REFRESH, COM_PING = 7, 14

# Column types and flags carried in column definitions.
TYPE_DECIMAL, TYPE_TINY, TYPE_SHORT, TYPE_LONG = 0, 1, 2, 3
TYPE_FLOAT, TYPE_DOUBLE, TYPE_NULL, TYPE_TIMESTAMP = 4, 5, 6, 7
TYPE_LONGLONG, TYPE_INT24, TYPE_DATE, TYPE_TIME = 8, 9, 10, 11
TYPE_DATETIME, TYPE_YEAR, TYPE_VARCHAR, TYPE_BIT = 12, 13, 15, 16
TYPE_JSON, TYPE_NEWDECIMAL, TYPE_ENUM, TYPE_SET = 245, 246, 247, 248
TYPE_BLOB, TYPE_VAR_STRING, TYPE_STRING, TYPE_GEOMETRY = 252, 253, 254, 255

FLAG_NOT_NULL = 1
FLAG_PRI_KEY = 2
FLAG_UNIQUE_KEY = 4
FLAG_MULTIPLE_KEY = 8
FLAG_BLOB = 16
FLAG_UNSIGNED = 32
FLAG_BINARY = 128
FLAG_AUTO_INCREMENT = 512
FLAG_NUM = 32768

BINARY_COLLATION = 63


def lenenc_int(value):
    """Shortest length-encoded form of a non-negative integer; 251 never
    travels as one byte because that byte is the NULL marker."""
    if value < 251:
        return bytes([value])
    if value < 1 << 16:
        return b"\xfc" + struct.pack("<H", value)
    if value < 1 << 24:
        return b"\xfd" + struct.pack("<I", value)[:3]
    return b"\xfe" + struct.pack("<Q", value)


def lenenc_str(data):
    return lenenc_int(len(data)) + data


def read_lenenc_int(buf, pos):
    """Returns (value or None for the NULL marker, new position).  Raises
    ValueError when the encoding runs past the end of buf."""
    if pos >= len(buf):
        raise ValueError("length-encoded integer past end of packet")
    first = buf[pos]
    if first < 251:
        return first, pos + 1
    if first == NULL_MARKER:
        return None, pos + 1
    width = {0xFC: 2, 0xFD: 3}.get(first, 8)
    if pos + 1 + width > len(buf):
        raise ValueError("length-encoded integer past end of packet")
    return int.from_bytes(buf[pos + 1:pos + 1 + width], "little"), pos + 1 + width


def read_lenenc_str(buf, pos):
    length, pos = read_lenenc_int(buf, pos)
    if length is None:
        return None, pos
    if pos + length > len(buf):
        raise ValueError("length-encoded string past end of packet")
    return bytes(buf[pos:pos + length]), pos + length


def read_nul_str(buf, pos):
    end = buf.find(b"\0", pos)
    if end < 0:
        return bytes(buf[pos:]), len(buf)
    return bytes(buf[pos:end]), end + 1


def frame(payload, seq):
    """Physical packets for one logical packet, starting at sequence seq.
    Returns (bytes, next sequence).  A payload of an exact multiple of
    0xFFFFFF bytes ends with an empty packet."""
    out = bytearray()
    pos = 0
    while True:
        chunk = payload[pos:pos + MAX_PACKET_CHUNK]
        out += len(chunk).to_bytes(3, "little") + bytes([seq & 0xFF]) + chunk
        seq += 1
        pos += len(chunk)
        if len(chunk) < MAX_PACKET_CHUNK:
            return bytes(out), seq


def compress_block(block, seq, min_length=50):
    """One compressed packet carrying block: zlib stream when that is
    shorter, else raw bytes with an uncompressed length of 0."""
    if len(block) >= min_length:
        packed = zlib.compress(block)
        if len(packed) < len(block):
            return (len(packed).to_bytes(3, "little") + bytes([seq & 0xFF])
                    + len(block).to_bytes(3, "little") + packed)
    return (len(block).to_bytes(3, "little") + bytes([seq & 0xFF])
            + b"\0\0\0" + block)


# --- server messages -----------------------------------------------------

def greeting(version, thread_id, scramble, capabilities, collation, status,
             plugin, protocol_version=10, challenge_length=None):
    """The first packet a server sends.  scramble is 20 bytes; the challenge
    announced is those bytes plus a NUL (21)."""
    if challenge_length is None:
        challenge_length = len(scramble) + 1
    out = bytearray([protocol_version])
    out += version.encode() + b"\0"
    out += struct.pack("<I", thread_id)
    out += scramble[:8] + b"\0"
    out += struct.pack("<H", capabilities & 0xFFFF)
    out += bytes([collation & 0xFF])
    out += struct.pack("<H", status)
    out += struct.pack("<H", (capabilities >> 16) & 0xFFFF)
    out += bytes([challenge_length & 0xFF])
    out += b"\0" * 10
    out += scramble[8:] + b"\0"
    if capabilities & CAP_PLUGIN_AUTH:
        out += plugin.encode() + b"\0"
    return bytes(out)


def ok_packet(capabilities, affected=0, insert_id=0, status=STATUS_AUTOCOMMIT,
              warnings=0, info=b"", marker=0x00, session_state=()):
    """session_state: (type, entry bytes) pairs, sent only to a client
    that tracks session state."""
    state = b""
    if session_state and capabilities & CAP_SESSION_TRACK:
        state = b"".join(lenenc_int(kind) + lenenc_str(body) for kind, body in session_state)
        status |= STATUS_SESSION_STATE_CHANGED
    out = bytearray([marker]) + lenenc_int(affected) + lenenc_int(insert_id)
    if capabilities & CAP_PROTOCOL_41:
        out += struct.pack("<HH", status, warnings)
    else:
        out += struct.pack("<H", status)
    if info or state:
        out += lenenc_str(info)
    if state:
        out += lenenc_str(state)
    return bytes(out)


def err_packet(capabilities, code, sqlstate, message):
    out = bytearray(b"\xff") + struct.pack("<H", code)
    if capabilities & CAP_PROTOCOL_41:
        out += b"#" + sqlstate.encode()[:5].ljust(5, b"0")
    out += message.encode() if isinstance(message, str) else message
    return bytes(out)


def eof_packet(capabilities, status=STATUS_AUTOCOMMIT, warnings=0):
    if capabilities & CAP_PROTOCOL_41:
        return b"\xfe" + struct.pack("<HH", warnings, status)
    return b"\xfe"


def end_of_rows(capabilities, status=STATUS_AUTOCOMMIT, warnings=0):
    """Terminator after the rows: an 0xFE OK packet under CAP_DEPRECATE_EOF,
    else an EOF packet."""
    if capabilities & CAP_DEPRECATE_EOF:
        return ok_packet(capabilities, status=status, warnings=warnings,
                         marker=0xFE)
    return eof_packet(capabilities, status, warnings)


def column_definition(capabilities, col, default=None):
    """col is a Column (see vexdb_results); default, when not None, is the
    eighth value sent by the field-list command."""
    if capabilities & CAP_PROTOCOL_41:
        out = bytearray()
        for text in (b"def", col.db, col.table, col.org_table, col.name,
                     col.org_name):
            out += lenenc_str(text)
        out += b"\x0c" + struct.pack("<HIBHB", col.charsetnr, col.length,
                                     col.type, col.flags, col.decimals)
        out += b"\0\0"
    else:
        out = bytearray(lenenc_str(col.table) + lenenc_str(col.name))
        out += b"\x03" + col.length.to_bytes(3, "little")
        out += b"\x01" + bytes([col.type])
        if capabilities & CAP_LONG_FLAG:
            out += b"\x03" + struct.pack("<HB", col.flags, col.decimals)
        else:
            out += b"\x02" + bytes([col.flags & 0xFF, col.decimals])
    if default is not None:
        out += lenenc_str(default)
    return bytes(out)


def text_row(values):
    """values: bytes or None (SQL NULL) per column."""
    out = bytearray()
    for value in values:
        out += b"\xfb" if value is None else lenenc_str(value)
    return bytes(out)


# --- client messages -----------------------------------------------------

class HandshakeReply:
    """Decoded handshake reply (or TLS request when only the fixed part is
    present)."""

    def __init__(self):
        self.flags = 0
        self.max_packet = 0
        self.collation = 0
        self.user = b""
        self.auth_response = b""
        self.database = None
        self.plugin = None
        self.attributes = {}
        self.tls_request = False


def parse_handshake_reply(payload, server_caps):
    reply = HandshakeReply()
    if len(payload) < 4:
        raise ValueError("handshake reply too short")
    flags = struct.unpack_from("<H", payload, 0)[0]
    if flags & CAP_PROTOCOL_41:
        if len(payload) < 32:
            raise ValueError("handshake reply too short")
        reply.flags, reply.max_packet, reply.collation = struct.unpack_from(
            "<IIB", payload, 0)
        pos = 32
    else:
        reply.flags = flags
        reply.max_packet = int.from_bytes(payload[2:5], "little")
        pos = 5
    if pos == len(payload) and reply.flags & CAP_SSL:
        reply.tls_request = True
        return reply
    caps = reply.flags & server_caps
    reply.user, pos = read_nul_str(payload, pos)
    if caps & CAP_PLUGIN_AUTH_LENENC_DATA:
        reply.auth_response, pos = read_lenenc_str(payload, pos)
        reply.auth_response = reply.auth_response or b""
    else:
        if pos >= len(payload):
            raise ValueError("missing authentication response")
        n = payload[pos]
        reply.auth_response = bytes(payload[pos + 1:pos + 1 + n])
        pos += 1 + n
    if caps & CAP_CONNECT_WITH_DB and pos < len(payload):
        reply.database, pos = read_nul_str(payload, pos)
    if caps & CAP_PLUGIN_AUTH and pos < len(payload):
        reply.plugin, pos = read_nul_str(payload, pos)
    if caps & CAP_CONNECT_ATTRS and pos < len(payload):
        total, pos = read_lenenc_int(payload, pos)
        end = pos + (total or 0)
        if end > len(payload):
            raise ValueError("connection attributes past end of packet")
        while pos < end:
            name, pos = read_lenenc_str(payload, pos)
            value, pos = read_lenenc_str(payload, pos)
            reply.attributes[name.decode("utf-8", "replace")] = (
                value or b"").decode("utf-8", "replace")
    return reply
