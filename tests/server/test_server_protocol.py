"""Self-test of the test server's protocol side: transports, plain and
compressed framing, text results and errors, the small commands, the
statement log, bench mode, the delaying relay and the time limit."""

import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import SERVER, TestServer  # noqa: E402
from vexdb_delay_relay import DelayRelay  # noqa: E402
from vexdb_test_client import Client, ServerError, session_state  # noqa: E402

HUGE = 0xFFFFFF + 9  # a row value needing a second physical packet
CATALOG = {
    "users": [{"name": "root", "password": "pw"}],
    "databases": [{
        "name": "shop", "charset": "utf8",
        "tables": [{
            "name": "item",
            "columns": [{"name": "id", "type": "int(11)", "nullable": False},
                        {"name": "title", "type": "varchar(200)", "default": "d"},
                        {"name": "raw", "type": "varbinary(10)"}],
            "keys": [{"name": "PRIMARY", "columns": ["id"]}],
            "rows": [[1, "a'b\\c", {"hex": "00ff"}], [2, None, None],
                     [3, "x" * 200, {"hex": ""}]]},
            {"name": "huge", "columns": [{"name": "v", "type": "longblob"}],
             "rows": [[{"repeat": {"hex": "00ab"}, "times": HUGE // 2}]]}]}]}


class ProtocolTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = TestServer(catalog=CATALOG, rules=[
            {"match": r"^/\* big \*/", "ok": {"info": "taken"}}]).start()

    @classmethod
    def tearDownClass(cls):
        cls.server.cleanup()

    def connect(self, **kw):
        return Client(self.server.port).connect("root", "pw", **kw)

    def records_until_quit(self, client):
        """The log records of the client's connection, up to its quit."""
        for _ in range(100):  # quit has no answer: its record may come a moment later
            mine = [r for r in self.server.log() if r["conn"] == client.greeting["thread_id"]]
            if mine[-1]["command"] == "quit":
                break
            time.sleep(0.02)
        return mine

    def test_text_results_over_each_transport_and_framing(self):
        for name, make in [
                ("tcp", lambda: self.connect()),
                ("socket", lambda: Client(socket_path=self.server.socket).connect("root", "pw")),
                ("compressed", lambda: self.connect(compress=True)),
                ("compressed socket", lambda: Client(socket_path=self.server.socket).connect(
                    "root", "pw", compress=True))]:
            with self.subTest(name):
                c = make()
                names, rows, cols = c.query("SELECT * FROM shop.item ORDER BY id")
                self.assertEqual(names, ["id", "title", "raw"])
                self.assertEqual(rows, [[b"1", b"a'b\\c", b"\x00\xff"], [b"2", None, None],
                                        [b"3", b"x" * 200, b""]])
                self.assertEqual([c_["type"] for c_ in cols], [3, 253, 253])
                self.assertEqual(cols[2]["charsetnr"], 63, "varbinary travels as binary")
                self.assertTrue(cols[0]["flags"] & 1, "NOT NULL flag")
                c.quit()

    def test_compressed_reply_spanning_many_packets(self):
        c = self.connect(compress=True)
        self.assertGreater(len(c.query("SHOW VARIABLES")[1]), 10)
        for _ in range(3):  # counters stay in step across commands
            self.assertEqual(c.ping()[0], "ok")
        big = "SELECT '" + "y" * 100000 + "' AS v"
        names, rows, _ = c.query(big)
        self.assertEqual(rows, [[b"y" * 100000]])
        c.quit()

    def test_row_larger_than_one_packet_with_and_without_compression(self):
        for compress in (False, True):
            with self.subTest(compress=compress):
                c = self.connect(compress=compress)
                self.assertEqual(c.query("SELECT v FROM shop.huge")[1],
                                 [[b"\x00\xab" * (HUGE // 2)]])
                c.quit()

    def test_session_state_is_tracked_as_the_variables_ask(self):
        variables = {"session_track_schema": "ON", "session_track_state_change": "ON",
                     "session_track_system_variables": "autocommit,character_set_client"}
        with TestServer(catalog=dict(CATALOG, variables=variables)) as srv:
            c = Client(srv.port).connect("root", "pw")
            changed = [(1, b"\x04shop"), (2, b"\x011")]
            for command, arg, entries in [
                    (3, b"USE shop", changed), (2, b"shop", changed),
                    (3, b"SET NAMES latin1", [(0, b"\x14character_set_client\x06latin1"),
                                              (2, b"\x011")]),
                    (3, b"SET @@session.sql_mode = ''", [(2, b"\x011")]),
                    (14, b"", [])]:
                with self.subTest(arg):
                    c.command(command, arg)
                    status, info, seen = session_state(c.read())
                    self.assertEqual((bool(status & 0x4000), info, seen),
                                     (bool(entries), b"", entries))
            c.quit()

    def test_errors_and_commands(self):
        c = self.connect()
        cases = [("SELECT * FROM shop.nope", 1146, "42S02"),
                 ("SELECT * FROM item", 1046, "3D000"),
                 ("this is not sql", 1064, "42000"),
                 ("", 1065, "42000")]
        for sql, code, state in cases:
            with self.subTest(sql):
                with self.assertRaises(ServerError) as e:
                    c.query(sql)
                self.assertEqual((e.exception.code, e.exception.sqlstate), (code, state))
        with self.assertRaises(ServerError) as e:
            c.init_db("missing")
        self.assertEqual(e.exception.code, 1049)
        self.assertEqual(c.init_db("shop")[0], "ok")
        self.assertEqual(c.query("select database()")[1], [[b"shop"]])
        fields = c.field_list("item")
        self.assertEqual([f["name"] for f in fields], ["id", "title", "raw"])
        before = c.query("SHOW MASTER STATUS")[1][0][0]
        self.assertEqual(c.simple(7, b"\x02")[0], "ok")
        self.assertNotEqual(c.query("SHOW MASTER STATUS")[1][0][0], before,
                            "refresh with the log flag rotates the binary log")
        with self.assertRaises(ServerError) as e:
            c.simple(16)
        self.assertEqual(e.exception.code, 1047)
        names, rows, _ = c.simple(10)
        self.assertEqual((names[0], rows[0][3]), ("Id", b"shop"))
        c.query("SET @x = 1")
        self.assertEqual(c.simple(31)[0], "ok")
        self.assertEqual(c.query("SELECT @x")[1], [[None]], "reset forgets user variables")
        for code in (27, 13):
            c.command(code, b"\0\0")
            self.assertEqual(c.read()[:1], b"\xfe", "set-option and debug end with EOF")
        with self.assertRaises(ServerError) as e:
            c.simple(12, b"\xff\xff\x00\x00")
        self.assertEqual(e.exception.code, 1094)
        c.quit()

    def test_database_in_handshake_reply(self):
        c = self.connect(database="shop")
        self.assertEqual(c.query("select database()")[1], [[b"shop"]])
        c.quit()
        with self.assertRaises(ServerError) as e:
            self.connect(database="missing")
        self.assertEqual(e.exception.code, 1049)

    def test_statement_log_records_commands_in_order(self):
        c = self.connect()
        c.query("/*!40100 SET @@SQL_MODE='' */")
        c.query("SELECT 'caf\xe9'")
        c.init_db("shop")
        c.quit()
        mine = self.records_until_quit(c)
        self.assertEqual([r["command"] for r in mine],
                         ["connect", "query", "query", "init_db", "quit"])
        self.assertEqual(mine[1]["text"], "/*!40100 SET @@SQL_MODE='' */")
        self.assertEqual(mine[2]["text"], "SELECT 'caf\xe9'")
        self.assertEqual(mine[3]["text"], "shop")
        self.assertEqual(mine[0]["attributes"], {"_client_name": "selftest"})

    def test_statement_log_marks_the_commands_the_client_waited_for(self):
        """Commands sent ahead, in one write with the one before them, did
        not wait for its answer; a command sent after reading an answer
        did (as did the first, after the login)."""
        for compress in (False, True):
            with self.subTest(compress=compress):
                c = self.connect(compress=compress)
                texts = ["SELECT 1", "SELECT 2", "SELECT 3"]
                frames = b""
                for text in texts:
                    packet = len(text) + 1
                    inner = packet.to_bytes(3, "little") + b"\0" + b"\x03" + text.encode()
                    # Each command is its own compressed packet, stored raw.
                    frames += (len(inner).to_bytes(3, "little") + b"\0\0\0\0" + inner
                               if compress else inner)
                c.sock.sendall(frames)
                for text in texts:
                    c.seq = c.cseq = 1
                    self.assertEqual(c.read_result()[1], [[text[-1].encode()]])
                c.query("SELECT 4")
                c.quit()
                mine = self.records_until_quit(c)
                self.assertEqual([(r.get("text"), r["waited"]) for r in mine[1:]],
                                 [("SELECT 1", True), ("SELECT 2", False), ("SELECT 3", False),
                                  ("SELECT 4", True), (None, True)])

    def test_statement_of_more_than_one_physical_packet(self):
        c = self.connect()
        for size in (0xFFFFFF, 0xFFFFFF + 10):  # a full piece and an empty one; two pieces
            sql = "/* big */" + "z" * (size - 10)
            self.assertEqual(c.query(sql), ("ok", 0, b"taken"))
            self.assertEqual(len(self.server.statements()[-1]), size - 1)
        c.quit()


class StandaloneTest(unittest.TestCase):
    def test_bench_mode_serves_the_generated_rows(self):
        with TestServer(bench_rows=1000) as srv:
            for compress in (False, True):
                with self.subTest(compress=compress):
                    c = Client(srv.port).connect("root", "", compress=compress)
                    c.init_db("bench")
                    names, rows, _ = c.query("SELECT /*!40001 SQL_NO_CACHE */ * FROM `t`")
                    self.assertEqual(names, ["id", "name", "value", "note"])
                    self.assertEqual(len(rows), 1000)
                    self.assertEqual(rows[300][0], b"44")
                    self.assertIsNone(rows[0][3])
                    self.assertEqual(c.ping()[0], "ok")
                    self.assertIn(b"CREATE TABLE `t`",
                                  c.query("show create table `t`")[1][0][1])
                    c.quit()

    def test_delaying_relay_passes_both_directions_unchanged(self):
        with TestServer(catalog=CATALOG) as srv, DelayRelay(srv.port, 0.005) as relay:
            for compress in (False, True):
                with self.subTest(compress=compress):
                    c = Client(relay.port).connect("root", "pw", compress=compress)
                    _, rows, _ = c.query("SELECT id FROM shop.item ORDER BY id")
                    self.assertEqual(rows, [[b"1"], [b"2"], [b"3"]])
                    c.quit()

    def test_exits_by_itself_after_the_time_limit(self):
        proc = subprocess.Popen([sys.executable, SERVER, "--port", "0", "--time-limit", "0.5"],
                                stdout=subprocess.PIPE, text=True)
        self.assertIn('"port"', proc.stdout.readline())
        self.assertEqual(proc.wait(timeout=20), 0)
        proc.stdout.close()


if __name__ == "__main__":
    unittest.main()
