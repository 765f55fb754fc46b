"""A minimal VexDB client for the test server's self-tests.

It has its own packet and value codec, written apart from the server's
(vexdb_wire.py), so that a self-test does not merely check the server
against a mirror of itself.  It connects over TCP or a local socket,
optionally upgrades to TLS and switches to compressed framing, runs the
four authentication plugins on the client side, and sends queries and the
small commands.  Text results come back as (column names, rows of bytes or
None); server errors raise ServerError.
"""

import hashlib
import socket
import ssl
import struct
import subprocess
import tempfile
import zlib

FLAGS = (0x00000001 | 0x00000004 | 0x00000200 | 0x00002000 | 0x00008000 | 0x00020000
         | 0x00040000 | 0x00080000 | 0x00100000 | 0x00200000 | 0x00800000 | 0x01000000)
WITH_DB, COMPRESS, SSL_FLAG, DEPRECATE_EOF = 0x8, 0x20, 0x800, 0x01000000


class ServerError(Exception):
    def __init__(self, code, sqlstate, message):
        super().__init__("%d (%s): %s" % (code, sqlstate, message))
        self.code = code
        self.sqlstate = sqlstate
        self.message = message


class Lost(Exception):
    """The connection ended or the server sent something unreadable."""


def _lenenc(buf, pos):
    b = buf[pos]
    if b < 0xFB:
        return b, pos + 1
    if b == 0xFB:
        return None, pos + 1
    size = 2 if b == 0xFC else 3 if b == 0xFD else 8
    if pos + 1 + size > len(buf):
        raise Lost("length runs past the packet")
    return int.from_bytes(buf[pos + 1:pos + 1 + size], "little"), pos + 1 + size


def _put_lenenc(n):
    if n < 0xFB:
        return bytes([n])
    if n <= 0xFFFF:
        return b"\xfc" + n.to_bytes(2, "little")
    if n <= 0xFFFFFF:
        return b"\xfd" + n.to_bytes(3, "little")
    return b"\xfe" + n.to_bytes(8, "little")


def session_state(ok):
    """(status, info, [(type, entry bytes)]) of an OK packet sent to a
    client that tracks session state."""
    _, pos = _lenenc(ok, 1)
    _, pos = _lenenc(ok, pos)
    status = struct.unpack_from("<H", ok, pos)[0]
    pos += 4
    info, entries = b"", []
    if pos < len(ok):
        n, pos = _lenenc(ok, pos)
        info, pos = ok[pos:pos + n], pos + n
    if status & 0x4000:
        total, pos = _lenenc(ok, pos)
        end = pos + total
        while pos < end:
            kind, pos = _lenenc(ok, pos)
            n, pos = _lenenc(ok, pos)
            entries.append((kind, ok[pos:pos + n]))
            pos += n
    return status, info, entries


def native_scramble(password, challenge):
    h1 = hashlib.sha1(password).digest()
    h3 = hashlib.sha1(challenge[:20] + hashlib.sha1(h1).digest()).digest()
    return bytes(a ^ b for a, b in zip(h1, h3))


def sha2_scramble(password, nonce):
    h1 = hashlib.sha256(password).digest()
    h3 = hashlib.sha256(hashlib.sha256(h1).digest() + nonce[:20]).digest()
    return bytes(a ^ b for a, b in zip(h1, h3))


def rsa_encrypt(pem, data):
    with tempfile.NamedTemporaryFile(suffix=".pem") as f:
        f.write(pem)
        f.flush()
        return subprocess.run(["openssl", "pkeyutl", "-encrypt", "-pubin", "-inkey", f.name,
                               "-pkeyopt", "rsa_padding_mode:oaep"], input=data,
                              capture_output=True, check=True).stdout


class Client:
    def __init__(self, port=None, socket_path=None, host="127.0.0.1", timeout=10):
        if socket_path:
            self.sock = socket.socket(socket.AF_UNIX)
            self.sock.settimeout(timeout)
            self.sock.connect(socket_path)
        else:
            self.sock = socket.create_connection((host, port), timeout)
        self.local = bool(socket_path)
        self.seq = 0
        self.compressed = False
        self.cseq = 0
        self.pending = b""
        self.tls = False
        self.server_flags = 0
        self.flags = 0
        self.greeting = None
        self.auth_log = []    # what the server sent during authentication

    # --- framing -----------------------------------------------------------------

    def _recv(self, n):
        out = b""
        while len(out) < n:
            try:
                chunk = self.sock.recv(n - len(out))
            except (OSError, ssl.SSLError) as exc:
                raise Lost(str(exc))
            if not chunk:
                raise Lost("connection closed by the server")
            out += chunk
        return out

    def _fill(self):
        head = self._recv(7)
        length = int.from_bytes(head[:3], "little")
        if head[3] != self.cseq & 0xFF:
            raise Lost("compressed packet out of order")
        self.cseq += 1
        body = self._recv(length)
        raw = int.from_bytes(head[4:], "little")
        if raw:
            body = zlib.decompress(body)
        self.pending += body

    def read(self):
        data = b""
        while True:
            if self.compressed:
                while len(self.pending) < 4:
                    self._fill()
                length = int.from_bytes(self.pending[:3], "little")
                while len(self.pending) < 4 + length:
                    self._fill()
                body = self.pending[4:4 + length]
                self.pending = self.pending[4 + length:]
            else:
                head = self._recv(4)
                length = int.from_bytes(head[:3], "little")
                if head[3] != self.seq & 0xFF:
                    raise Lost("packet sequence %d, expected %d" % (head[3], self.seq & 0xFF))
                body = self._recv(length)
            self.seq += 1
            data += body
            if length < 0xFFFFFF:
                return data

    def write(self, payload):
        out = b""
        while True:
            piece, payload = payload[:0xFFFFFF], payload[0xFFFFFF:]
            out += len(piece).to_bytes(3, "little") + bytes([self.seq & 0xFF]) + piece
            self.seq += 1
            if len(piece) < 0xFFFFFF:
                break
        if self.compressed:
            packed = zlib.compress(out)
            if len(out) >= 50 and len(packed) < len(out):
                out = (len(packed).to_bytes(3, "little") + bytes([self.cseq & 0xFF])
                       + len(out).to_bytes(3, "little") + packed)
            else:
                out = (len(out).to_bytes(3, "little") + bytes([self.cseq & 0xFF])
                       + b"\0\0\0" + out)
            self.cseq += 1
            self.seq = self.cseq
        self.sock.sendall(out)

    # --- connecting ----------------------------------------------------------------

    def _parse_greeting(self, pkt):
        if pkt[:1] == b"\xff":
            self._raise(pkt)
        g = {"protocol": pkt[0]}
        end = pkt.index(b"\0", 1)
        g["version"] = pkt[1:end].decode()
        pos = end + 1
        g["thread_id"] = struct.unpack_from("<I", pkt, pos)[0]
        part1 = pkt[pos + 4:pos + 12]
        pos += 13
        low, g["collation"], g["status"], high, clen = struct.unpack_from("<HBHHB", pkt, pos)
        g["capabilities"] = low | high << 16
        pos += 8 + 10
        rest = pkt[pos:]
        if g["capabilities"] & 0x80000:
            part2 = rest[:max(13, clen - 8) - 1]
            g["plugin"] = rest[max(13, clen - 8):].split(b"\0")[0].decode()
        else:
            part2 = rest.rstrip(b"\0")
            g["plugin"] = "vexdb_native_password"
        g["scramble"] = part1 + part2
        return g

    def connect(self, user="root", password="", database=None, compress=False, tls=None,
                plugin=None, attributes=None, get_public_key=True, collation=33):
        """tls: an ssl.SSLContext to upgrade with, or None; collation: the
        number announced as the connection's character set; get_public_key:
        whether the SHA-256 plugins may ask the server for its RSA key, or
        the PEM of a key to encrypt with instead.  A failed connect closes
        the socket and raises ServerError or Lost."""
        self.collation = collation
        self.key_pem = get_public_key if isinstance(get_public_key, bytes) else None
        try:
            return self._connect(user, password, database, compress, tls, plugin, attributes,
                                 get_public_key)
        except BaseException:
            self.sock.close()
            raise

    def _connect(self, user, password, database, compress, tls, plugin, attributes,
                 get_public_key):
        password = password.encode() if isinstance(password, str) else password
        g = self.greeting = self._parse_greeting(self.read())
        self.server_flags = g["capabilities"]
        flags = FLAGS
        if database:
            flags |= WITH_DB
        if compress:
            flags |= COMPRESS
        if tls is not None:
            flags |= SSL_FLAG
        flags &= self.server_flags | 0x40000000
        self.flags = flags
        if tls is not None:
            self.write(struct.pack("<IIB", flags, 1 << 24, self.collation) + b"\0" * 23)
            self.sock = tls.wrap_socket(self.sock, server_hostname="localhost")
            self.tls = True
        plugin = plugin or g["plugin"]
        data = self._first_response(plugin, password, g["scramble"])
        body = struct.pack("<IIB", flags, 1 << 24, self.collation) + b"\0" * 23
        body += user.encode() + b"\0" + _put_lenenc(len(data)) + data
        if database:
            body += database.encode() + b"\0"
        body += plugin.encode() + b"\0"
        attrs = b""
        for k, v in (attributes or {"_client_name": "selftest"}).items():
            attrs += _put_lenenc(len(k)) + k.encode() + _put_lenenc(len(v)) + v.encode()
        body += _put_lenenc(len(attrs)) + attrs
        self.write(body)
        self.plugin = plugin
        self._finish_auth(plugin, password, g["scramble"], get_public_key)
        if compress:
            self.compressed = True
        return self

    def _first_response(self, plugin, password, nonce):
        if plugin == "vexdb_native_password":
            return native_scramble(password, nonce) if password else b""
        if plugin == "vexdb_clear_password":
            return password + b"\0"
        if plugin == "caching_sha2_password":
            return sha2_scramble(password, nonce) if password else b"\0"
        if plugin == "sha256_password":
            if not password:
                return b"\0"
            if self.tls:
                return password + b"\0"
            return self._xored_for(self.key_pem, password, nonce) if self.key_pem else b"\x01"
        raise ValueError(plugin)

    def _protected(self):
        return self.tls or self.local

    def _encrypted(self, password, nonce, key_request):
        self.write(key_request)
        pem = self.read()
        self.auth_log.append(("key", pem[:1]))
        pem = pem[1:] if pem[:1] == b"\x01" else pem
        return self._xored_for(pem, password, nonce)

    @staticmethod
    def _xored_for(pem, password, nonce):
        """The password with its NUL, XORed with the nonce, encrypted."""
        plain = bytes(b ^ nonce[i % 20] for i, b in enumerate(password + b"\0"))
        return rsa_encrypt(pem, plain)

    def _finish_auth(self, plugin, password, nonce, get_public_key):
        while True:
            pkt = self.read()
            self.auth_log.append(("packet", pkt[:1]))
            if pkt[:1] == b"\x00":
                return
            if pkt[:1] == b"\xff":
                self._raise(pkt)
            if pkt[:1] == b"\xfe":
                name, _, rest = pkt[1:].partition(b"\0")
                plugin = name.decode()
                nonce = rest.rstrip(b"\0") if plugin != "vexdb_clear_password" else rest
                self.auth_log.append(("switch", plugin))
                self.plugin = plugin
                self.write(self._first_response(plugin, password, nonce))
                continue
            data = pkt[1:] if pkt[:1] == b"\x01" else pkt
            if plugin == "sha256_password" and data.startswith(b"-----BEGIN"):
                self.auth_log.append(("key", pkt[:1]))
                plain = bytes(b ^ nonce[i % 20] for i, b in enumerate(password + b"\0"))
                self.write(rsa_encrypt(data, plain))
            elif plugin == "caching_sha2_password" and data == b"\x03":
                self.auth_log.append(("fast", True))
            elif plugin == "caching_sha2_password" and data == b"\x04":
                self.auth_log.append(("full", True))
                if self._protected():
                    self.write(password + b"\0")
                elif self.key_pem:
                    self.write(self._xored_for(self.key_pem, password, nonce))
                elif get_public_key:
                    self.write(self._encrypted(password, nonce, b"\x02"))
                else:
                    raise Lost("full authentication needs a secure connection")
            else:
                raise Lost("unexpected authentication data %r" % pkt[:8])

    # --- commands -------------------------------------------------------------------

    def _raise(self, pkt):
        code = struct.unpack_from("<H", pkt, 1)[0]
        if pkt[3:4] == b"#":
            raise ServerError(code, pkt[4:9].decode(), pkt[9:].decode("utf-8", "replace"))
        raise ServerError(code, "HY000", pkt[3:].decode("utf-8", "replace"))

    def command(self, code, arg=b""):
        self.seq = 0
        self.cseq = 0
        self.write(bytes([code]) + arg)

    def _is_end(self, pkt):
        return pkt[:1] == b"\xfe" and len(pkt) < 0xFFFFFF and (
            self.flags & DEPRECATE_EOF or len(pkt) < 8)

    def query(self, sql):
        """Returns ("ok", affected rows, info) or (names, rows, columns)."""
        self.command(3, sql.encode() if isinstance(sql, str) else sql)
        return self.read_result()

    def read_result(self):
        pkt = self.read()
        if pkt[:1] == b"\xff":
            self._raise(pkt)
        if pkt[:1] == b"\x00":
            affected, pos = _lenenc(pkt, 1)
            _, pos = _lenenc(pkt, pos)
            pos += 4
            info = b""
            if pos < len(pkt):
                n, pos = _lenenc(pkt, pos)
                info = pkt[pos:pos + n]
            return "ok", affected, info
        count, _ = _lenenc(pkt, 0)
        columns = [self._column(self.read()) for _ in range(count)]
        if not self.flags & DEPRECATE_EOF:
            self.read()
        rows = []
        while True:
            pkt = self.read()
            if pkt[:1] == b"\xff":
                self._raise(pkt)
            if self._is_end(pkt):
                break
            row, pos = [], 0
            for _ in range(count):
                n, pos = _lenenc(pkt, pos)
                if n is None:
                    row.append(None)
                    continue
                if pos + n > len(pkt):
                    raise Lost("value runs past the packet")
                row.append(pkt[pos:pos + n])
                pos += n
            rows.append(row)
        return [c["name"] for c in columns], rows, columns

    def _column(self, pkt):
        values, pos = [], 0
        for _ in range(6):
            n, pos = _lenenc(pkt, pos)
            values.append(pkt[pos:pos + n].decode("utf-8", "replace"))
            pos += n
        if pkt[pos] != 12:
            raise Lost("column definition block of %d bytes" % pkt[pos])
        charset, length, type_, flags, decimals = struct.unpack_from("<HIBHB", pkt, pos + 1)
        return {"db": values[1], "table": values[2], "name": values[4], "charsetnr": charset,
                "length": length, "type": type_, "flags": flags, "decimals": decimals}

    def simple(self, code, arg=b""):
        self.command(code, arg)
        return self.read_result()

    def ping(self):
        return self.simple(14)

    def init_db(self, name):
        return self.simple(2, name.encode())

    def field_list(self, table, wild=""):
        self.command(4, table.encode() + b"\0" + wild.encode())
        out = []
        while True:
            pkt = self.read()
            if pkt[:1] == b"\xff":
                self._raise(pkt)
            if self._is_end(pkt):
                return out
            out.append(self._column(pkt))

    def quit(self):
        try:
            self.command(1)
        finally:
            self.sock.close()

    def close(self):
        self.sock.close()


def tls_context(ca_file=None):
    ctx = ssl.create_default_context(cafile=ca_file) if ca_file else ssl.SSLContext(
        ssl.PROTOCOL_TLS_CLIENT)
    if not ca_file:
        ctx.check_hostname = False
        ctx.verify_mode = ssl.CERT_NONE
    return ctx

