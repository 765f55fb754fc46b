"""Self-test of the fault rules: answers replaced by an error, a result or
an OK, matches limited by times/skip, delays, dropped connections after k
packets, a packet of an answer garbled, and each class of malformed packet, at the greeting, at
authentication and for a statement."""

import os
import socket
import sys
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import TestServer  # noqa: E402
from vexdb_test_client import Client, Lost, ServerError  # noqa: E402

CATALOG = {"databases": [{"name": "d", "tables": [
    {"name": "t", "columns": [{"name": "a", "type": "int(11)"}], "rows": [[1], [2], [3]]}]}]}

RULES = [
    {"match": r"^SHOW CREATE TABLE `gone`", "error": {"code": 1356, "sqlstate": "HY000",
                                                     "message": "View 'd.gone' is broken"}},
    {"match": r"^SELECT @@fixed", "result": {"columns": ["v", {"name": "n", "type": 3}],
                                             "rows": [["x", 5], [None, 6]]}},
    {"match": r"^FLUSH TABLES WITH READ LOCK", "ok": {"affected_rows": 7, "info": "locked"}},
    {"match": r"^SELECT 'once'", "times": 1, "error": {"code": 1205, "sqlstate": "HY000",
                                                       "message": "Lock wait timeout"}},
    {"match": r"^SELECT 'later'", "skip": 1, "error": {"code": 2, "message": "second"}},
    {"match": r"^SELECT \* FROM d\.t /\* drop \*/", "disconnect_after_packets": 3},
    {"match": r"^SELECT \* FROM d\.t /\* garble \*/", "garble_packet": 3},
    {"match": r"^SELECT 'slow'", "delay": 3},
    {"match": r"^SELECT 'seq'", "malformed": "wrong_sequence"},
    {"match": r"^SELECT 'huge'", "malformed": "oversized_length", "length": 0xFFFFF0},
    {"match": r"^SELECT 'lenenc'", "malformed": "bad_lenenc"},
    {"match": r"^SELECT 'cut'", "malformed": "truncated"},
    {"match": r"^SELECT 'coldef'", "malformed": "bad_column_definition"},
    {"match": r"^SELECT 'okbad'", "malformed": "bad_ok"},
    {"match": r"^SELECT 'errshort'", "malformed": "short_error"},
    {"match": r"^SELECT 'infile'", "malformed": "local_infile", "file": "/tmp/x"},
    {"match": r"^SELECT 'raw'", "packets": ["00010203000000"]},
    {"match": r"^SELECT 'zlen'", "malformed": "bad_compressed_length"},
    {"match": r"^SELECT 'zbad'", "malformed": "corrupt_compressed"},
    {"match": r"^CALL many", "sequence": [{"result": {"columns": ["a"], "rows": [["1"]]}},
                                          {"ok": {"affected_rows": 2}}]},
    {"command": "ping", "error": {"code": 1053, "sqlstate": "08S01", "message": "shutdown"}},
]


class StatementRulesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = TestServer(catalog=CATALOG, rules=RULES).start()

    @classmethod
    def tearDownClass(cls):
        cls.server.cleanup()

    def connect(self, timeout=10):
        return Client(self.server.port, timeout=timeout).connect("root", "")

    def test_replacement_answers(self):
        c = self.connect()
        with self.assertRaises(ServerError) as e:
            c.query("SHOW CREATE TABLE `gone`")
        self.assertEqual((e.exception.code, e.exception.sqlstate, e.exception.message),
                         (1356, "HY000", "View 'd.gone' is broken"))
        names, rows, cols = c.query("SELECT @@fixed")
        self.assertEqual((names, rows), (["v", "n"], [[b"x", b"5"], [None, b"6"]]))
        self.assertEqual(cols[1]["type"], 3)
        self.assertEqual(c.query("FLUSH TABLES WITH READ LOCK"), ("ok", 7, b"locked"))
        with self.assertRaises(ServerError) as e:
            c.ping()
        self.assertEqual(e.exception.code, 1053)
        self.assertEqual(c.query("SELECT 'next'")[1], [[b"next"]], "connection still usable")
        c.quit()

    def test_series_of_results_and_raw_packets(self):
        c = self.connect()
        c.command(3, b"CALL many")
        first = c.read_result()
        self.assertEqual(first[1], [[b"1"]])
        self.assertEqual(c.read_result()[:2], ("ok", 2))
        c.command(3, b"SELECT 'raw'")
        self.assertEqual(c.read(), bytes.fromhex("00010203000000"))
        self.assertEqual(c.query("SELECT 'after'")[1], [[b"after"]])
        c.quit()

    def test_odd_packets_are_sent_as_asked(self):
        c = self.connect()
        for sql, payload in [("SELECT 'okbad'", b"\x00\x00\x00\x02\x00\x00\x00\xfc\xff\x00ab"),
                             ("SELECT 'errshort'", b"\xff\x10\x04"),
                             ("SELECT 'infile'", b"\xfb/tmp/x")]:
            with self.subTest(sql):
                c.command(3, sql.encode())
                self.assertEqual(c.read(), payload)
        c.quit()

    def test_compressed_faults(self):
        c = Client(self.server.port).connect("root", "", compress=True)
        c.command(3, b"SELECT 'zlen'")
        head = c._recv(7)
        body = c._recv(int.from_bytes(head[:3], "little"))
        self.assertEqual(int.from_bytes(head[4:], "little"), 0xFFFFFF)
        self.assertEqual(zlib.decompress(body)[4:5], b"\x00", "holds one short OK packet")
        c.command(3, b"SELECT 'zbad'")
        head = c._recv(7)
        with self.assertRaises(zlib.error):
            zlib.decompress(c._recv(int.from_bytes(head[:3], "little")))
        c.close()

    def test_unknown_malformed_class_is_refused_at_start(self):
        with self.assertRaises(RuntimeError):
            TestServer(rules=[{"match": "x", "malformed": "no_such_fault"}]).start()

    def test_times_and_skip_limit_the_matches(self):
        c = self.connect()
        with self.assertRaises(ServerError):
            c.query("SELECT 'once'")
        self.assertEqual(c.query("SELECT 'once'")[1], [[b"once"]])
        self.assertEqual(c.query("SELECT 'later'")[1], [[b"later"]])
        with self.assertRaises(ServerError) as e:
            c.query("SELECT 'later'")
        self.assertEqual(e.exception.message, "second")
        c.quit()

    def test_disconnect_after_packets_sends_exactly_that_many(self):
        c = self.connect()
        c.command(3, b"SELECT * FROM d.t /* drop */")
        packets = []
        with self.assertRaises(Lost):
            while True:
                packets.append(c.read())
        c.close()
        self.assertEqual(len(packets), 3, "column count, column definition, first row")
        self.assertEqual(packets[2], b"\x011")

    def test_garble_packet_replaces_that_packet_alone(self):
        c = self.connect()
        c.command(3, b"SELECT * FROM d.t /* garble */")
        packets = [c.read() for _ in range(6)]
        self.assertEqual(packets[2:5], [b"\x011", b"\xfc\xff\xffAA", b"\x013"])
        self.assertEqual(packets[5][:1], b"\xfe", "the end of the rows")
        # The next answer is whole again.
        self.assertEqual(c.query("SELECT a FROM d.t")[1], [[b"1"], [b"2"], [b"3"]])
        c.quit()

    def test_delay_holds_the_answer_back(self):
        c = self.connect(timeout=0.5)
        with self.assertRaises(Lost):
            c.query("SELECT 'slow'")
        c.close()

    def test_malformed_answers_are_caught_by_a_client(self):
        cases = [("SELECT 'seq'", "sequence"), ("SELECT 'lenenc'", "past the packet"),
                 ("SELECT 'cut'", "closed"), ("SELECT 'coldef'", "block of 11 bytes")]
        for sql, message in cases:
            with self.subTest(sql):
                c = self.connect()
                with self.assertRaises(Lost) as e:
                    c.query(sql)
                self.assertIn(message, str(e.exception))
                c.close()

    def test_oversized_length_announces_more_than_is_sent(self):
        c = self.connect()
        c.command(3, b"SELECT 'huge'")
        header = c._recv(4)
        self.assertEqual(int.from_bytes(header[:3], "little"), 0xFFFFF0)
        self.assertEqual(header[3], 1)
        with self.assertRaises(Lost):
            c._recv(0xFFFFF0)
        c.close()


class ConnectionStageTest(unittest.TestCase):
    def raw_greeting(self, rules):
        with TestServer(rules=rules) as srv:
            s = socket.create_connection(("127.0.0.1", srv.port), 10)
            data = b""
            while True:
                chunk = s.recv(4096)
                if not chunk:
                    break
                data += chunk
                if len(data) >= 4 and len(data) >= 4 + int.from_bytes(data[:3], "little"):
                    break
            s.close()
            return data

    def test_greeting_faults(self):
        normal = self.raw_greeting([])
        version_end = normal.index(b"\0", 5)
        challenge_length_at = version_end + 1 + 4 + 9 + 2 + 1 + 2 + 2
        self.assertEqual(normal[4], 10)
        self.assertEqual(normal[challenge_length_at], 21)
        cases = [
            ({"malformed": "protocol_version", "value": 9}, lambda g: g[4] == 9),
            ({"malformed": "bad_challenge_length"}, lambda g: g[challenge_length_at] == 0x80),
            ({"malformed": "truncated_greeting", "length": 12},
             lambda g: g[:3] == b"\x0c\0\0" and len(g) == 16),
            ({"disconnect_after_packets": 0}, lambda g: g == b""),
            ({"error": {"code": 1130, "message": "Host '127.0.0.1' is not allowed"}},
             lambda g: g[4] == 0xFF and b"not allowed" in g),
        ]
        for rule, check in cases:
            with self.subTest(rule):
                rule["stage"] = "greeting"
                self.assertTrue(check(self.raw_greeting([rule])))

    def test_switch_request_without_a_plugin_name(self):
        with TestServer(rules=[{"stage": "switch", "malformed": "short_switch"}]) as srv:
            c = Client(srv.port)
            c.greeting = c._parse_greeting(c.read())
            c.write(b"\x05\xa2\x0f\x00" + b"\0" * 28 + b"root\0\0")
            self.assertEqual(c.read(), b"\xfe")
            c.close()

    def test_auth_stage_error(self):
        rules = [{"stage": "auth", "error": {"code": 1040, "sqlstate": "08004",
                                             "message": "Too many connections"}}]
        with TestServer(rules=rules) as srv:
            with self.assertRaises(ServerError) as e:
                Client(srv.port).connect("root", "")
            self.assertEqual((e.exception.code, e.exception.sqlstate), (1040, "08004"))


if __name__ == "__main__":
    unittest.main()
