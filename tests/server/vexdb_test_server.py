#!/usr/bin/env python3
"""Scriptable VexDB server for tests.

Serves a catalog (see vexdb_catalog.py for the JSON layout) over TCP on a
loopback port and/or a local socket, speaking the server side of the VexDB
protocol: greeting, TLS upgrade, compressed framing, the four
authentication plugins, the commands query, init-db, ping, refresh,
statistics, field list, process list, set-option, debug, reset-connection,
process kill and quit.  Rules (a JSON list, see RULES below) can
replace the answer to any statement with an error, a result or an OK, delay
it, drop the connection after k packets, replace its packet k (from 0) with
a row whose value runs past the packet's end, or send one of several
malformed packets.  Every command received is appended to a statement log
(JSON lines), marked with whether the client waited for the answer before
it (vexdb_waits.py).  The process exits by itself after --time-limit
seconds.  Text goes out in the connection's character set (see
vexdb_charsets.py), and the catalog's server version decides which SHOW
statements exist.  The statements of a dump script run into the catalog
(vexdb_engine.py), so a loader can fill a server started without
--catalog (an empty one) over one or several connections;
--statement-delay makes each query cost time.

  python3 vexdb_test_server.py --catalog demo/catalog.json --port 0 \\
      --port-file PORTFILE --socket /tmp/dir/vexdb.sock --time-limit 60

RULES: [{"match": "regex", "command": "query", "times": 1, "skip": 0,
          "error": {"code": 1146, "sqlstate": "42S02", "message": "..."},
          "result": {"columns": ["a", {"name": "b", "type": 3}], "rows": [[1, null]]},
          "ok": {"affected_rows": 1, "info": "text",
                 "session_state": [[1, "hex of the entry after its type"]]},
          "delay": 0.5, "disconnect_after_packets": 2, "garble_packet": 3,
          "malformed": "wrong_sequence|oversized_length|bad_lenenc|truncated|
                        bad_column_definition|bad_ok|short_error|local_infile|
                        extra_value|huge_lenenc|short_end|short_ok|
                        bad_compressed_length|corrupt_compressed", "length": 16777214},
         {"stage": "greeting", "malformed": "truncated_greeting|
              bad_challenge_length|protocol_version", "value": 9},
         {"stage": "greeting", "error": {...}} , {"stage": "greeting", "delay": 2},
         {"stage": "greeting", "disconnect_after_packets": 0},
         {"stage": "auth", "error": {...}}, {"stage": "switch", "malformed": "short_switch"}]
"""

import argparse
import json
import os
import re
import signal
import socket
import ssl
import struct
import sys
import threading
import time
import traceback
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import vexdb_auth as auth  # noqa: E402
import vexdb_bench  # noqa: E402
import vexdb_bench_keyed  # noqa: E402
import vexdb_wire as wire  # noqa: E402
from vexdb_waits import command_waiting  # noqa: E402
from vexdb_catalog import Catalog, Column, Table, charset_of_collation  # noqa: E402
from vexdb_charsets import COLLATION_BY_NUMBER  # noqa: E402
from vexdb_engine import CATALOG_LOCK, GlobalReadLock, Ok, Session  # noqa: E402
from vexdb_select import Relation, SqlError  # noqa: E402
from vexdb_stream import ConnectionClosed, PacketStream, ProtocolViolation  # noqa: E402

GREETING_FAULTS = ("truncated_greeting", "protocol_version", "bad_challenge_length")
SWITCH_FAULTS = ("short_switch",)
CAPABILITY_NAMES = {name: getattr(wire, name) for name in dir(wire) if name.startswith("CAP_")}


class Rule:
    def __init__(self, data):
        self.data = data
        self.stage = data.get("stage", "command")
        self.command = data.get("command", "query")
        flags = re.I if "i" in data.get("flags", "i") else 0
        self.pattern = re.compile(data["match"], flags | re.S) if "match" in data else None
        kind = data.get("malformed")
        if kind and kind != "wrong_sequence" and not hasattr(Connection, "malformed_" + kind) \
                and kind not in GREETING_FAULTS + SWITCH_FAULTS:
            raise ValueError("unknown malformed class %r" % kind)
        self.times = data.get("times")
        self.skip = data.get("skip", 0)
        self.seen = 0
        self.lock = threading.Lock()

    def applies(self, stage, command, text):
        if stage != self.stage:
            return False
        if stage == "command" and self.command not in ("any", command):
            return False
        if self.pattern is not None and not self.pattern.search(text or ""):
            return False
        with self.lock:
            self.seen += 1
            if self.seen <= self.skip:
                return False
            if self.times is not None and self.seen - self.skip > self.times:
                return False
        return True


class StatementLog:
    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()
        if path:
            open(path, "a").close()

    def write(self, record):
        if not self.path:
            return
        line = json.dumps(record, ensure_ascii=False)
        with self.lock, open(self.path, "a", encoding="utf-8") as f:
            f.write(line + "\n")


def text_of(data):
    """Log form of statement bytes: the UTF-8 text, plus the hexadecimal
    bytes when they are not valid UTF-8."""
    try:
        return {"text": data.decode("utf-8")}
    except UnicodeDecodeError:
        return {"text": data.decode("utf-8", "backslashreplace"), "hex": data.hex()}


class Server:
    def __init__(self, options, catalog, rules):
        self.options = options
        self.catalog = catalog
        self.rules = rules
        self.log = StatementLog(options.log)
        self.rsa = auth.RsaKeyPair(options.rsa_key)
        self.cached_users = {u["name"] for u in catalog.users if u.get("cached")}
        self.cache_lock = threading.Lock()
        self.next_thread = catalog.server.get("thread_id", 11)
        self.thread_lock = threading.Lock()
        self.tls = None
        if options.tls_cert:
            self.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            self.tls.load_cert_chain(options.tls_cert, options.tls_key)
            if options.tls_ca:
                self.tls.load_verify_locations(options.tls_ca)
                self.tls.verify_mode = ssl.CERT_REQUIRED if options.tls_require_client_cert \
                    else ssl.CERT_OPTIONAL
            if options.tls_version:
                version = getattr(ssl.TLSVersion, options.tls_version.replace(".", "_"))
                self.tls.minimum_version = self.tls.maximum_version = version
            if options.tls_ciphers:
                self.tls.set_ciphers(options.tls_ciphers)
        caps = wire.SERVER_CAPABILITIES
        if self.tls is None:
            caps &= ~wire.CAP_SSL
        for name in catalog.server.get("capabilities_off", []) + (options.cap_off or []):
            caps &= ~CAPABILITY_NAMES[name]
        self.capabilities = caps
        self.listeners = []
        self.stopping = threading.Event()
        self.bench_rows = options.bench_rows
        self.bench_payloads = (vexdb_bench.rows(options.bench_shape)
                               if options.bench_rows is not None else None)
        self.row_delay = options.row_delay
        self.statement_delay = options.statement_delay
        self.keyed_bench = (vexdb_bench_keyed.KeyedTable(options.bench_rows)
                            if options.bench_rows is not None and options.bench_shape == "keyed"
                            else None)

    def thread_id(self):
        with self.thread_lock:
            self.next_thread += 1
            return self.next_thread

    def rule_for(self, stage, command="", text=""):
        for rule in self.rules:
            if rule.applies(stage, command, text):
                return rule
        return None

    def listen(self):
        if self.options.port is not None:
            sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            sock.bind(("127.0.0.1", self.options.port))
            sock.listen(64)
            self.listeners.append((sock, False))
            self.port = sock.getsockname()[1]
        else:
            self.port = None
        if self.options.socket:
            if os.path.exists(self.options.socket):
                os.unlink(self.options.socket)
            sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            sock.bind(self.options.socket)
            sock.listen(64)
            self.listeners.append((sock, True))
        for sock, local in self.listeners:
            threading.Thread(target=self.accept_loop, args=(sock, local), daemon=True).start()

    def accept_loop(self, sock, local):
        while not self.stopping.is_set():
            try:
                conn, _ = sock.accept()
            except OSError:
                return
            if conn.family != socket.AF_UNIX:
                # A small reply goes out at once, not after the client's
                # delayed acknowledgement of the one before it: replies to
                # commands sent ahead follow each other with nothing from
                # the client in between.
                conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            handler = Connection(self, conn, local)
            threading.Thread(target=handler.run, daemon=True).start()

    def stop(self):
        self.stopping.set()
        for sock, _ in self.listeners:
            try:
                sock.close()
            except OSError:
                pass
        if self.options.socket and os.path.exists(self.options.socket):
            os.unlink(self.options.socket)
        if self.options.save_catalog:
            with CATALOG_LOCK:  # not halfway through a statement of a connection
                self.catalog.save(self.options.save_catalog)


def scramble_bytes():
    """20 random challenge bytes without NUL (the greeting ends its second
    part with a NUL)."""
    return bytes(b % 127 + 1 for b in os.urandom(20))


class Connection:
    def __init__(self, server, sock, local):
        self.server = server
        self.stream = PacketStream(sock)
        self.local = local
        self.caps = 0
        self.thread_id = server.thread_id()
        self.session = Session(server.catalog, thread_id=self.thread_id)
        self.session.host = "localhost"

    def record(self, command, **fields):
        fields.update({"conn": self.thread_id, "command": command})
        self.server.log.write(fields)

    def status(self):
        bits = wire.STATUS_AUTOCOMMIT
        if self.session.in_transaction:
            bits |= wire.STATUS_IN_TRANS
        if "NO_BACKSLASH_ESCAPES" in (self.session.variable("sql_mode") or "").upper():
            bits |= wire.STATUS_NO_BACKSLASH_ESCAPES
        return bits

    def run(self):
        try:
            if self.handshake():
                self.command_loop()
        except (ConnectionClosed, ProtocolViolation, ssl.SSLError, OSError) as exc:
            self.record("closed", reason=str(exc))
        finally:
            self.session.close()
            try:
                self.stream.close()
            except OSError:
                pass

    # --- connection stage -----------------------------------------------------

    def apply_common(self, rule):
        if rule is None:
            return
        if "delay" in rule.data:
            time.sleep(rule.data["delay"])
        if "disconnect_after_packets" in rule.data:
            self.stream.packet_budget = rule.data["disconnect_after_packets"]
        if "garble_packet" in rule.data:
            self.stream.garbled_packet = rule.data["garble_packet"]

    def send_error(self, code, sqlstate, message):
        self.stream.write_packet(wire.err_packet(self.caps or wire.CAP_PROTOCOL_41, code,
                                                 sqlstate, message))
        self.stream.flush()

    def greeting(self, scramble, plugin):
        cat = self.server.catalog
        rule = self.server.rule_for("greeting")
        self.apply_common(rule)
        if rule is not None and "error" in rule.data:
            e = rule.data["error"]
            self.send_error(e.get("code", 1130), e.get("sqlstate", "HY000"),
                            e.get("message", "Host is not allowed to connect to this server"))
            return False
        payload = wire.greeting(cat.version_text(), self.thread_id, scramble,
                                self.server.capabilities, cat.server.get("collation", 8),
                                wire.STATUS_AUTOCOMMIT, plugin)
        kind = rule.data.get("malformed") if rule is not None else None
        if kind == "truncated_greeting":
            payload = payload[:rule.data.get("length", len(cat.version_text()) + 10)]
        elif kind == "protocol_version":
            payload = bytes([rule.data.get("value", 9)]) + payload[1:]
        elif kind == "bad_challenge_length":
            pos = len(cat.version_text()) + 2 + 4 + 9 + 2 + 1 + 2 + 2
            payload = payload[:pos] + bytes([rule.data.get("value", 0x80)]) + payload[pos + 1:]
        self.stream.write_packet(payload)
        self.stream.flush()
        return True

    def handshake(self):
        cat = self.server.catalog
        plugin = self.server.options.plugin or cat.server.get("plugin", auth.NATIVE)
        scramble = scramble_bytes()
        if not self.greeting(scramble, plugin):
            return False
        payload = self.stream.read_packet()
        reply = wire.parse_handshake_reply(payload, self.server.capabilities)
        if reply.tls_request:
            if self.server.tls is None:
                raise ProtocolViolation("TLS requested but not offered")
            self.stream.start_tls(self.server.tls)
            payload = self.stream.read_packet()
            reply = wire.parse_handshake_reply(payload, self.server.capabilities)
        self.caps = reply.flags & self.server.capabilities
        user_name = reply.user.decode("utf-8", "replace")
        self.session.user = user_name
        self.session.variables["character_set_client"] = self.charset_name(reply.collation)
        self.session.variables["character_set_results"] = self.charset_name(reply.collation)
        self.session.variables["character_set_connection"] = self.charset_name(reply.collation)
        fault = self.server.rule_for("switch")
        if fault is not None and fault.data.get("malformed") == "short_switch":
            self.stream.write_packet(b"\xfe")  # a switch request without a plugin name
            self.stream.flush()
            return False
        ok, final_plugin = self.authenticate(reply, scramble, plugin)
        info = dict(user=user_name, database=reply.database and reply.database.decode(
            "utf-8", "replace"), client_plugin=reply.plugin and reply.plugin.decode(),
            plugin=final_plugin, tls=self.stream.tls, local=self.local,
            compress=bool(self.caps & wire.CAP_COMPRESS), flags=reply.flags,
            max_packet=reply.max_packet, collation=reply.collation,
            attributes=reply.attributes, result="ok" if ok else "denied")
        self.record("connect", **info)
        if not ok:
            return False
        rule = self.server.rule_for("auth")
        self.apply_common(rule)
        if rule is not None and "error" in rule.data:
            e = rule.data["error"]
            self.send_error(e.get("code", 1045), e.get("sqlstate", "28000"),
                            e.get("message", "Access denied"))
            return False
        if reply.database:
            try:
                self.session.select_db(reply.database.decode("utf-8", "replace"))
            except SqlError as exc:
                self.send_error(exc.code, exc.sqlstate, exc.message)
                return False
        self.stream.write_packet(wire.ok_packet(self.caps, status=self.status()))
        self.stream.flush()
        if self.caps & wire.CAP_COMPRESS:
            self.stream.compress = True
        return True

    def charset_name(self, number):
        name = COLLATION_BY_NUMBER.get(number)
        return charset_of_collation(name) if name else "latin1"

    def authenticate(self, reply, scramble, greeting_plugin):
        """Runs the server's side of the exchange; returns (accepted, plugin)."""
        user = self.server.catalog.user(reply.user.decode("utf-8", "replace"))
        client_plugin = (reply.plugin or b"").decode() or auth.NATIVE
        if not self.caps & wire.CAP_PLUGIN_AUTH:
            client_plugin = auth.NATIVE
        wanted = user.get("plugin", auth.NATIVE) if user else client_plugin
        response = reply.auth_response
        challenge = scramble
        if client_plugin != wanted or client_plugin != greeting_plugin:
            challenge = scramble_bytes()
            self.stream.write_packet(b"\xfe" + wanted.encode() + b"\0" + challenge + b"\0")
            self.stream.flush()
            response = self.stream.read_packet()
        password = (user or {}).get("password", "").encode("utf-8")
        ok = user is not None and self.verify(wanted, user, password, challenge, response)
        if not ok:
            host = "localhost" if self.local else "127.0.0.1"
            self.send_error(1045, "28000", "Access denied for user '%s'@'%s' (using password: %s)"
                            % (reply.user.decode("utf-8", "replace"), host,
                               "YES" if response not in (b"", b"\0") else "NO"))
        return ok, wanted

    def send_more_data(self, data):
        self.stream.write_packet(b"\x01" + data)
        self.stream.flush()

    def verify(self, plugin, user, password, challenge, response):
        if plugin == auth.NATIVE:
            return auth.native_ok(password, challenge, response)
        if plugin == auth.CLEAR:
            return auth.clear_ok(password, response)
        if plugin == auth.SHA256:
            if response == auth.SHA256_KEY_REQUEST and not self.stream.tls:
                self.send_more_data(self.server.rsa.public_pem())
                response = self.stream.read_packet()
            if self.stream.tls or response in (b"", b"\0"):
                return auth.plain_password_ok(password, response)
            return self.server.rsa.password_ok(password, challenge, response)
        if plugin == auth.CACHING_SHA2:
            if response in (b"", b"\0"):
                return not password
            with self.server.cache_lock:
                cached = user["name"] in self.server.cached_users
            if cached and auth.caching_fast_ok(password, challenge, response):
                self.send_more_data(auth.FAST_AUTH_OK)
                return True
            self.send_more_data(auth.FULL_AUTH_NEEDED)
            response = self.stream.read_packet()
            if response == auth.CACHING_KEY_REQUEST:
                self.send_more_data(self.server.rsa.public_pem())
                response = self.stream.read_packet()
                ok = self.server.rsa.password_ok(password, challenge, response)
            elif self.stream.tls or self.local:
                ok = auth.plain_password_ok(password, response)
            else:
                ok = len(response) > 32 and self.server.rsa.password_ok(password, challenge,
                                                                        response)
            if ok:
                with self.server.cache_lock:
                    self.server.cached_users.add(user["name"])
            return ok
        return False

    # --- commands ---------------------------------------------------------------

    def command_loop(self):
        self.next_waited = True  # the first command comes after the login's answer
        while True:
            self.stream.start_command()
            self.stream.packet_budget = None
            self.stream.garbled_packet = None
            payload = self.stream.read_packet()
            if not payload:
                raise ProtocolViolation("empty command packet")
            command = wire.COMMAND_NAMES.get(payload[0], "unknown_%d" % payload[0])
            arg = payload[1:]
            entry = {"arg": arg.hex()} if command not in ("query", "init_db", "field_list") \
                else text_of(arg)
            holder = GlobalReadLock.of(self.server.catalog).holder
            if holder is not None:
                entry["read_lock"] = holder  # the connection holding the global read lock
            entry["waited"] = self.next_waited
            self.record(command, **entry)
            if command == "quit":
                return
            self.stream.before_send = self.note_next_command
            text = arg.decode("utf-8", "replace")
            rule = self.server.rule_for("command", command, text)
            self.apply_common(rule)
            if rule is not None and self.answer_by_rule(rule):
                self.finish_answer()
                continue
            try:
                self.answer(command, arg)
            except (ConnectionClosed, ProtocolViolation):
                raise
            except Exception as exc:  # a fault of the test server itself
                traceback.print_exc()
                self.send_error(1105, "HY000", "test server failure: %r" % exc)
            self.finish_answer()

    def note_next_command(self):
        """Right before the first bytes of an answer go out: whether the
        client still has to send its next command (then it waits for this
        answer, see vexdb_waits)."""
        self.next_waited = not command_waiting(self.stream)

    def finish_answer(self):
        self.stream.flush()
        if self.stream.before_send is not None:  # an answer without bytes
            self.stream.before_send = None
            self.note_next_command()

    def answer_by_rule(self, rule):
        """Sends the rule's own answer; False when the normal answer follows
        (a delay, a packet budget or a wrong sequence number alone)."""
        data = rule.data
        kind = data.get("malformed")
        if kind == "wrong_sequence":
            self.stream.wrong_sequence_next = True
            return False
        if kind:
            getattr(self, "malformed_" + kind)(data)
            return True
        if "packets" in data:
            for payload in data["packets"]:
                self.stream.write_packet(bytes.fromhex(payload))
            return True
        answers = data.get("sequence") or (
            [data] if any(k in data for k in ("error", "result", "ok")) else [])
        for i, canned in enumerate(answers):
            more = wire.STATUS_MORE_RESULTS if i + 1 < len(answers) else 0
            if not self.send_canned(canned, more):
                break
        return bool(answers)

    def send_canned(self, canned, more):
        """One answer of a rule; False after an error, which ends a series."""
        if "error" in canned:
            e = canned["error"]
            self.send_error(e.get("code", 1064), e.get("sqlstate", "HY000"),
                            e.get("message", "Error by rule"))
            return False
        if "result" in canned:
            self.send_result(self.rule_relation(canned["result"]), extra_status=more)
            return True
        ok = canned.get("ok", {})
        self.stream.write_packet(wire.ok_packet(
            self.caps, ok.get("affected_rows", 0), ok.get("insert_id", 0),
            self.status() | more | ok.get("status", 0), ok.get("warnings", 0),
            ok.get("info", "").encode(),
            session_state=[(kind, bytes.fromhex(body)) for kind, body in
                           ok.get("session_state", [])]))
        return True

    # Malformed answers, one method per class named in a rule's "malformed".

    def malformed_oversized_length(self, data):
        """A header announcing more than is ever sent, then the connection ends."""
        length = data.get("length", 0xFFFFFE)
        self.stream.write_raw(length.to_bytes(3, "little") + bytes([self.stream.seq & 0xFF])
                              + b"\0" * 16)
        self.stream.drop()

    def malformed_truncated(self, data):
        """A result set announcing three columns, then the connection ends."""
        self.stream.write_packet(wire.lenenc_int(3))
        self.stream.drop()

    def malformed_bad_lenenc(self, data):
        """A row whose value length runs past the end of its packet."""
        col = self.session.text_column("a")
        self.send_result(Relation([col], []), rows_payload=[b"\xfc\xff\xff\x41\x41"])

    def malformed_extra_value(self, data):
        """A row of two values in a result of one column."""
        col = self.session.text_column("a")
        self.send_result(Relation([col], []), rows_payload=[b"\x01A\x01B"])

    def malformed_huge_lenenc(self, data):
        """A value length in the 8-byte form that no packet can hold (all
        bits set, which a careless reader takes for NULL)."""
        cols = [self.session.text_column("a"), self.session.text_column("b")]
        self.send_result(Relation(cols, []), rows_payload=[b"\x01A\xfe" + b"\xff" * 8])

    def malformed_short_end(self, data):
        """A row, then an end-of-rows packet cut inside its status bits."""
        col = self.session.text_column("a")
        end = (b"\xfe\x00\x00\x02" if self.caps & wire.CAP_DEPRECATE_EOF else b"\xfe\x00\x00")
        self.send_result(Relation([col], []), rows_payload=[b"\x01A"], end_payload=end)

    def malformed_short_ok(self, data):
        """An OK packet cut inside its status bits."""
        self.stream.write_packet(b"\x00\x00\x00\x02")

    def malformed_bad_column_definition(self, data):
        """A column definition whose fixed block is 11 bytes instead of 12."""
        col = self.session.text_column("a")
        definition = wire.column_definition(wire.CAP_PROTOCOL_41, col)
        self.stream.write_packet(wire.lenenc_int(1))
        self.stream.write_packet(definition[:-13] + b"\x0b" + definition[-12:-1])
        self.stream.write_packet(wire.end_of_rows(self.caps, self.status()))

    def malformed_bad_ok(self, data):
        """An OK packet whose info length runs past the end of the packet."""
        self.stream.write_packet(b"\x00\x00\x00" + struct.pack("<HH", self.status(), 0)
                                 + b"\xfc\xff\x00ab")

    def malformed_short_error(self, data):
        """An error packet of three bytes: marker and number only."""
        self.stream.write_packet(b"\xff\x10\x04")

    def _compressed_raw(self, payload, claimed):
        """One compressed packet with the payload as given and the claimed
        uncompressed length, outside the stream's own compression."""
        self.stream.flush()
        self.stream.send_all(len(payload).to_bytes(3, "little") + bytes([self.stream.cseq & 0xFF])
                             + claimed.to_bytes(3, "little") + payload)
        self.stream.cseq += 1

    def malformed_bad_compressed_length(self, data):
        """A compressed packet claiming a larger uncompressed length (default
        0xFFFFFF) than its zlib stream of one OK packet holds."""
        ok, _ = wire.frame(wire.ok_packet(self.caps, status=self.status()), self.stream.seq)
        self._compressed_raw(zlib.compress(ok), data.get("length", 0xFFFFFF))

    def malformed_corrupt_compressed(self, data):
        """A compressed packet whose payload is no zlib stream."""
        self._compressed_raw(b"\x78\x9c" + b"\xff" * 62, data.get("length", 200))

    def malformed_local_infile(self, data):
        """A request to send a local file instead of a result."""
        self.stream.write_packet(b"\xfb" + data.get("file", "/etc/hostname").encode())

    def rule_relation(self, result):
        from vexdb_catalog import value_from_json
        cols = []
        for entry in result.get("columns", []):
            if isinstance(entry, str):
                entry = {"name": entry}
            col = self.session.text_column(entry["name"])
            col.type = entry.get("type", col.type)
            col.flags = entry.get("flags", wire.FLAG_NUM if entry.get("type") in (
                1, 2, 3, 8, 9, 246, 4, 5) else 0)
            col.charsetnr = entry.get("charsetnr", col.charsetnr)
            col.length = entry.get("length", col.length)
            cols.append(col)
        rows = [[value_from_json(v) for v in row] for row in result.get("rows", [])]
        return Relation(cols, rows)

    def answer(self, command, arg):
        try:
            if command == "query":
                self.statement_pause()
                if self.server.bench_rows is not None and self.bench_select(arg):
                    return
                response = self.session.execute(arg)
                if isinstance(response, Ok):
                    self.stream.write_packet(wire.ok_packet(
                        self.caps, response.affected, response.insert_id, self.status(),
                        info=response.info, session_state=self.session.tracked))
                else:
                    self.send_result(response, paced=arg.lstrip()[:6].upper() == b"SELECT")
            elif command == "init_db":
                self.session.tracked = []
                self.session.select_db(self.session.client_name(arg))
                self.stream.write_packet(wire.ok_packet(self.caps, status=self.status(),
                                                        session_state=self.session.tracked))
            elif command == "ping":
                self.stream.write_packet(wire.ok_packet(self.caps, status=self.status()))
            elif command == "refresh":
                if arg and arg[0] & 2:
                    self.rotate_binary_log()
                self.stream.write_packet(wire.ok_packet(self.caps, status=self.status()))
            elif command == "statistics":
                self.stream.write_packet(b"Uptime: 1000  Threads: 1  Questions: 1  "
                                         b"Slow queries: 0  Opens: 1  Open tables: 1")
            elif command == "field_list":
                self.field_list(arg)
            elif command == "process_info":
                self.send_result(self.session.relation(
                    ["Id", "User", "Host", "db", "Command", "Time", "State", "Info"],
                    [[self.session.thread_id, self.session.user, self.session.host,
                      self.session.database, "Query", 0, "starting", "SHOW PROCESSLIST"]]))
            elif command in ("set_option", "debug"):
                self.stream.write_packet(wire.end_of_rows(self.caps, self.status()))
            elif command == "reset_connection":
                self.session.variables = {k: v for k, v in self.session.variables.items()
                                          if k.startswith("character_set_")}
                self.session.user_variables = {}
                self.session.in_transaction = False
                self.session.savepoints = []
                self.session.locked = None
                self.stream.write_packet(wire.ok_packet(self.caps, status=self.status()))
            elif command == "process_kill":
                victim = struct.unpack("<I", arg[:4].ljust(4, b"\0"))[0]
                if victim != self.session.thread_id:
                    raise SqlError(1094, "HY000", "Unknown thread id: %d" % victim)
                self.stream.write_packet(wire.ok_packet(self.caps, status=self.status()))
            else:
                self.send_error(1047, "08S01", "Unknown command")
        except SqlError as exc:
            self.send_error(exc.code, exc.sqlstate, exc.message)

    def rotate_binary_log(self):
        ms = self.server.catalog.master_status
        if not ms:
            return
        m = re.match(r"(.*?)(\d+)$", ms.get("File", ""))
        if m:
            ms["File"] = m.group(1) + str(int(m.group(2)) + 1).zfill(len(m.group(2)))
            ms["Position"] = 4

    def field_list(self, arg):
        table_name, _, wild = arg.partition(b"\0")
        db, table = self.session.table_or_error([table_name.decode("utf-8", "replace")])
        from vexdb_sqltext import like_match
        cols = self.session.resolve_relation([db.name, table.name]).columns
        for i, col in enumerate(cols):
            if wild and not like_match(wild, col.name):
                continue
            default = b""
            if isinstance(table, Table) and table.columns[i].default is not None:
                default = table.columns[i].default
            self.stream.write_packet(wire.column_definition(self.caps, col, default))
        self.stream.write_packet(wire.end_of_rows(self.caps, self.status()))

    def statement_pause(self):
        """The server's cost of a statement (--statement-delay), paid before
        it runs and holding no lock, so that connections pay it side by
        side."""
        if self.server.statement_delay:
            time.sleep(self.server.statement_delay)

    def pace(self, rows):
        """The server's cost of producing `rows` rows (--row-delay): sleeps
        once a millisecond or more is owed, so that the connections of a
        parallel client pay it side by side."""
        if not self.server.row_delay:
            return
        self.owed = getattr(self, "owed", 0.0) + rows * self.server.row_delay
        if self.owed >= 0.001:
            self.stream.flush()
            time.sleep(self.owed)
            self.owed = 0.0

    def send_result(self, relation, rows_payload=None, extra_status=0, paced=False,
                    end_payload=None):
        caps = self.caps
        self.stream.write_packet(wire.lenenc_int(len(relation.columns)))
        for col in self.session.wire_columns(relation):
            self.stream.write_packet(wire.column_definition(caps, col))
        if not caps & wire.CAP_DEPRECATE_EOF:
            self.stream.write_packet(wire.eof_packet(caps, self.status()))
        if rows_payload is not None:
            for payload in rows_payload:
                self.stream.write_packet(payload)
        else:
            for row in self.session.wire_rows(relation):
                if paced:
                    self.pace(1)
                self.stream.write_packet(wire.text_row(row))
        if end_payload is None:
            end_payload = wire.end_of_rows(caps, self.status() | extra_status)
        self.stream.write_packet(end_payload)

    # --- bench mode -----------------------------------------------------------------

    def bench_select(self, arg):
        """Serves SELECT ... FROM the bench table with pre-encoded rows."""
        if self.server.keyed_bench is not None:
            return self.server.keyed_bench.answer(self, arg,
                                                  self.server.catalog.databases[BENCH_DB])
        text = arg.decode("latin-1")
        match = re.match(r"\s*SELECT\b.*\bFROM\s+`?(\w+)`?\s*$", text, re.I | re.S)
        db = self.server.catalog.databases[BENCH_DB]
        if (self.session.database or "") != BENCH_DB or not match or \
                match.group(1) not in db.tables:
            return False
        table = db.tables[match.group(1)]
        columns = self.session.data_columns(db, table)
        self.stream.write_packet(wire.lenenc_int(len(columns)))
        for col in columns:
            self.stream.write_packet(wire.column_definition(self.caps, col))
        if not self.caps & wire.CAP_DEPRECATE_EOF:
            self.stream.write_packet(wire.eof_packet(self.caps, self.status()))
        self.stream.flush()
        total = self.server.bench_rows
        payloads = self.server.bench_payloads
        if sum(len(p) + 4 for p in payloads) > BENCH_CYCLE_LIMIT:
            # Values so large that a cycle is not kept whole: row by row
            # (the compressed framing still fills frames to its limit).
            pending = 0
            for j in range(total):
                self.pace(1)
                framed, self.stream.seq = wire.frame(payloads[j & 0xFF], self.stream.seq)
                self.stream.write_raw(framed)
                pending += len(framed)
                if not self.stream.compress or pending >= wire.MAX_PACKET_CHUNK:
                    self.stream.flush()
                    pending = 0
            self.stream.write_packet(wire.end_of_rows(self.caps, self.status()))
            return True
        if self.stream.compress:
            self.bench_compressed(payloads, total)
            return True
        cycle = bytearray()
        for j, payload in enumerate(payloads):
            cycle += len(payload).to_bytes(3, "little") + bytes([(self.stream.seq + j) & 0xFF])
            cycle += payload
        chunk = bytes(cycle) * max(1, (1 << 20) // len(cycle))
        rows_per_chunk = 256 * (len(chunk) // len(cycle))
        sent = 0
        while total - sent >= rows_per_chunk:
            self.pace(rows_per_chunk)
            self.stream.send_all(chunk)
            sent += rows_per_chunk
        rest = total - sent
        self.pace(rest)
        full_cycles, tail = divmod(rest, 256)
        self.stream.send_all(bytes(cycle) * full_cycles)
        tail_bytes = bytearray()
        pos = 0
        for j in range(tail):
            size = len(payloads[j]) + 4
            tail_bytes += cycle[pos:pos + size]
            pos += size
        self.stream.send_all(bytes(tail_bytes))
        self.stream.seq += total
        self.stream.write_packet(wire.end_of_rows(self.caps, self.status()))
        return True

    def bench_compressed(self, payloads, total):
        """Rows in compressed frames as large as the framing allows (a
        whole number of cycles each, compressed once and sent again under
        each frame's own sequence number), then the rest one by one."""
        self.stream.flush()
        cycle = bytearray()
        for j, payload in enumerate(payloads):
            cycle += len(payload).to_bytes(3, "little") + bytes([(self.stream.seq + j) & 0xFF])
            cycle += payload
        per_frame = max(1, (wire.MAX_PACKET_CHUNK - 1) // len(cycle))
        block = bytes(cycle) * per_frame
        packed = wire.compress_block(block, 0)
        sent = 0
        while total - sent >= 256 * per_frame:
            self.pace(256 * per_frame)
            self.stream.send_all(packed[:3] + bytes([self.stream.cseq & 0xFF]) + packed[4:])
            self.stream.cseq += 1
            sent += 256 * per_frame
        self.stream.seq += sent
        for j in range(sent, total):
            self.pace(1)
            self.stream.write_packet(payloads[j & 0xFF])
        self.stream.write_packet(wire.end_of_rows(self.caps, self.status()))


BENCH_DB = "bench"
# Largest cycle of row payloads sent as pre-framed bytes.
BENCH_CYCLE_LIMIT = 1 << 26
BENCH_TABLE = "t"
def bench_table_names(count):
    """The bench tables: t alone, or t01, t02, ... for several."""
    return [BENCH_TABLE] if count <= 1 else ["%s%02d" % (BENCH_TABLE, i + 1) for i in range(count)]


def add_bench_table(catalog, shape, count=1):
    from vexdb_catalog import Database, Key
    db = catalog.databases.setdefault(BENCH_DB, Database(BENCH_DB, "utf8"))
    for name in bench_table_names(count):
        db.tables[name] = Table(name, [
            Column(column, type_, column != "id") for column, type_ in vexdb_bench.columns(shape)],
            [Key("PRIMARY", "PRIMARY", [("id", None)])], [], charset="utf8")


def parse_args(argv):
    ap = argparse.ArgumentParser(description="Scriptable VexDB server for tests.")
    ap.add_argument("--catalog", help="catalog JSON file")
    ap.add_argument("--rules", help="rules JSON file (a list of rules)")
    ap.add_argument("--replay", action="append", default=[],
                    help="dump script to execute into the catalog before serving")
    ap.add_argument("--port", type=int, help="TCP port on 127.0.0.1 (0: ephemeral)")
    ap.add_argument("--port-file", help="file that receives the chosen port once listening")
    ap.add_argument("--socket", help="local socket path")
    ap.add_argument("--time-limit", type=float, default=300.0,
                    help="seconds after which the server exits by itself")
    ap.add_argument("--log", help="statement log (JSON lines)")
    ap.add_argument("--tls-cert", help="server certificate (PEM); enables TLS")
    ap.add_argument("--tls-key", help="server private key (PEM)")
    ap.add_argument("--tls-ca", help="CA for optional client certificates")
    ap.add_argument("--tls-require-client-cert", action="store_true",
                    help="refuse TLS clients without a certificate signed by --tls-ca")
    ap.add_argument("--tls-version", help="the only TLS version accepted, e.g. TLSv1.2")
    ap.add_argument("--tls-ciphers", help="TLS 1.2 cipher list")
    ap.add_argument("--rsa-key", help="RSA private key for the SHA-256 plugins")
    ap.add_argument("--plugin", help="authentication plugin named in the greeting")
    ap.add_argument("--version-string", help="server version in the greeting")
    ap.add_argument("--cap-off", action="append", help="capability name not to announce")
    ap.add_argument("--bench-rows", type=int,
                    help="serve bench.t with this many generated rows")
    ap.add_argument("--bench-shape", choices=vexdb_bench.SHAPES, default="mixed",
                    help="the columns and rows of bench.t (see vexdb_bench)")
    ap.add_argument("--bench-tables", type=int, default=1,
                    help="with --bench-rows: this many bench tables (t01, t02, ...)")
    ap.add_argument("--row-delay", type=float, default=0.0,
                    help="seconds the server spends on each row of a SELECT (a server-bound "
                    "table)")
    ap.add_argument("--statement-delay", type=float, default=0.0,
                    help="seconds the server spends on each query before it runs (a "
                    "server-bound load)")
    ap.add_argument("--save-catalog", help="write the catalog here when the server stops")
    options = ap.parse_args(argv)
    if options.port is None and not options.socket:
        ap.error("give --port and/or --socket")
    return options


def main(argv=None):
    options = parse_args(argv if argv is not None else sys.argv[1:])
    catalog = Catalog.load(options.catalog) if options.catalog else Catalog()
    if options.version_string:
        catalog.server["version"] = options.version_string
    rules = []
    if options.rules:
        with open(options.rules, encoding="utf-8") as f:
            rules = [Rule(r) for r in json.load(f)]
    for script in options.replay:
        import vexdb_replay
        with open(script, "rb") as f:
            vexdb_replay.replay(catalog, f.read())
    if options.bench_rows is not None:
        add_bench_table(catalog, options.bench_shape, options.bench_tables)
    server = Server(options, catalog, rules)
    server.listen()
    done = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: done.set())
    signal.signal(signal.SIGINT, lambda *_: done.set())
    announcement = {"port": server.port, "socket": options.socket, "pid": os.getpid()}
    if options.port_file:
        tmp = options.port_file + ".tmp"
        with open(tmp, "w") as f:
            f.write("%s\n" % (server.port if server.port is not None else ""))
        os.replace(tmp, options.port_file)
    print(json.dumps(announcement), flush=True)
    done.wait(options.time_limit)
    server.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
