"""Loading dumps over the wire: the catalogs of the end-to-end tests are
dumped with the real vexdbdump (VEXDBDUMP), each dump is sent statement by
statement with the test client into an empty test server (vexdb_load), and
that server is dumped again with the same options: the same bytes.  The
table of cases covers both INSERT forms, column lists, INSERT IGNORE and
REPLACE, locks and key switches, the versioned SET statements, views,
triggers, routines and events (bodies that need DELIMITER ;;), logfile
groups and tablespaces, replication coordinates, and the East Asian sets
with 0x5C trail bytes in names and 0x5C/0x27 after lead bytes in values.

Also: several connections loading into one server at once, with a delay
per statement; each connection's own session settings; and the replies to
statements the server refuses (error number and SQLSTATE), after which the
connection goes on.
"""

import copy
import json
import os
import sys
import threading
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(1, os.path.join(HERE, "..", "e2e"))

from dump_cases import HomeTestCase, run_dump  # noqa: E402
from harness import TestServer  # noqa: E402
from vexdb_load import LoadError, load, script_statements  # noqa: E402
from vexdb_test_client import Client, ServerError  # noqa: E402

PROGRAM = os.environ.get("VEXDBDUMP", "")
DEMO = os.path.join(HERE, "..", "..", "demo", "catalog.json")
# What a load fills; everything else of a catalog (version, variables,
# replication state) is the empty server's as the source's.
CONTENT = ("databases", "files", "partitions")
ALL = ["--all-databases", "--routines", "--events", "--triggers"]


def demo():
    with open(DEMO, encoding="utf-8") as f:
        return json.load(f)


def e2e(module, name):
    """A catalog of an end-to-end test file (imported when first used)."""
    def get():
        value = getattr(__import__(module), name)
        return copy.deepcopy(value() if callable(value) else value)
    return get


# Characters whose second byte is a backslash, for names in each set.
TRAIL_5C_NAMES = {"sjis": "ソ表予", "cp932": "ソ予①", "big5": "么許功", "gbk": "乗俓",
                  "gb18030": "乗俓𠀀"}


def east_asian_names(charset):
    """A database, table, column and key named with such characters, text
    holding them before quotes and backslashes, and a view, a trigger and a
    routine named with them whose bodies hold them and ";;"."""
    w = TRAIL_5C_NAMES[charset]

    def get():
        return {"server": {"version": "5.7.32-vexdb-demo"}, "databases": [{
            "name": "d" + w, "charset": charset, "tables": [{
                "name": "t" + w, "charset": charset, "columns": [
                    {"name": "id", "type": "int(11)", "nullable": False},
                    {"name": "c" + w, "type": "varchar(40)", "comment": w + "'s"}],
                "keys": [{"name": "PRIMARY", "kind": "PRIMARY", "columns": ["id"]},
                         {"name": "k" + w, "kind": "KEY", "columns": ["c" + w]}],
                "rows": [[1, w + "'\\" + w], [2, w + "\""], [3, None]]}],
            "views": [{"name": "v" + w, "definition": "select '%s' AS `x%s`" % (w, w),
                       "columns": ["x" + w]}],
            "triggers": [{"name": "tr" + w, "table": "t" + w, "timing": "BEFORE",
                          "event": "INSERT",
                          "statement": "BEGIN\n  SET @x = '%s;;\\'';\nEND" % w}],
            "routines": [{"kind": "PROCEDURE", "name": "p" + w, "create":
                          "CREATE DEFINER=`root`@`localhost` PROCEDURE `p%s`()\nBEGIN\n"
                          "  SELECT '%s;;\\'';\nEND" % (w, w)}]}]}
    return get


def east_asian_values(charset, whole_ranges):
    def get():
        import test_east_asian_roundtrip as ea
        if whole_ranges:
            return ea.catalog(charset, ea.texts(charset), ea.dangerous(charset))
        text, samples = ea.SETS[charset]
        return ea.catalog(charset, [text], [value for value, _ in samples])
    return get


def stored_programs_of_version(version):
    def get():
        import test_dump_stored_programs as sp
        return sp.server_of_version(version)
    return get


FIXTURES = {
    "demo": demo,
    "hard values": e2e("test_dump_roundtrip", "round_trip_catalog"),
    "values": e2e("test_dump_values", "CATALOG"),
    "structure": e2e("test_dump_structure", "CATALOG"),
    "stored programs": e2e("test_dump_stored_programs", "CATALOG"),
    "stored programs 5.0": stored_programs_of_version("5.0.96"),
    "stored programs 5.1.20": stored_programs_of_version("5.1.20"),
    "views": e2e("test_dump_views", "CATALOG"),
    "tablespaces": e2e("test_dump_tablespaces", "CLUSTER"),
    "hostile tablespaces": e2e("test_dump_tablespaces", "HOSTILE"),
    "xml": e2e("test_dump_xml", "CATALOG"),
    "odd names": e2e("test_dump_tab", "ODD_CATALOG"),
    "selection": e2e("test_dump_selection", "CATALOG"),
    "loaded charset": e2e("test_loaded_charset", "CATALOG"),
    "parallel": e2e("test_dump_parallel", "CATALOG"),
    "large value": e2e("test_compress", "CATALOG"),
    "many rows": e2e("test_result_files", "LARGE"),
    "a hundred thousand rows": e2e("test_progress", "CATALOG"),
    "replica": lambda: e2e("test_dump_consistency", "FIXTURES")()["gtid replica"][0],
}
for cs in TRAIL_5C_NAMES:
    FIXTURES["names " + cs] = east_asian_names(cs)
for cs in ("big5", "gbk", "gb2312", "gb18030", "sjis", "cp932", "ujis", "eucjpms", "euckr"):
    FIXTURES["values " + cs] = east_asian_values(cs, False)
    FIXTURES["ranges " + cs] = east_asian_values(cs, True)

DEMO_DATABASES = ["--routines", "--events", "--databases", "shop", "library", "metrics"]

# (fixture, what the case shows, dump options).
CASES = [
    ("demo", "default options", DEMO_DATABASES),
    ("demo", "one INSERT per row", ["--skip-extended-insert"] + DEMO_DATABASES),
    ("demo", "column lists, INSERT IGNORE", ["--complete-insert", "--insert-ignore"]
     + DEMO_DATABASES),
    ("demo", "REPLACE one per row", ["--replace", "--skip-extended-insert"] + DEMO_DATABASES),
    ("demo", "hexadecimal BLOBs", ["--hex-blob"] + DEMO_DATABASES),
    ("demo", "ANSI quotes", ["--compatible=ansi"] + DEMO_DATABASES),
    ("demo", "bare names", ["--skip-quote-names"] + DEMO_DATABASES),
    ("demo", "DROP DATABASE first, no autocommit", ["--add-drop-database", "--no-autocommit"]
     + DEMO_DATABASES),
    ("demo", "without locks, keys switched off", ["--skip-add-locks", "--disable-keys",
                                                    "--add-drop-trigger"] + DEMO_DATABASES),
    ("demo", "without the time zone and set-up", ["--skip-tz-utc", "--skip-set-charset",
                                                    "--skip-comments"] + DEMO_DATABASES),
    ("demo", "no options at all", ["--skip-opt"] + DEMO_DATABASES),
    ("demo", "coordinates as a statement", ["--master-data=1"] + DEMO_DATABASES),
    ("demo", "snapshot, every database", ["--single-transaction"] + ALL),
    ("demo", "written in sjis", ["--default-character-set=sjis"] + ALL),
    ("demo", "written in gb18030", ["--default-character-set=gb18030"] + ALL),
    ("demo", "written in latin1", ["--default-character-set=latin1"] + ALL),
    ("hard values", "every byte, quotes, four-byte text", ALL),
    ("hard values", "every byte, one INSERT per row", ["--skip-extended-insert"] + ALL),
    ("values", "every kind of value", ALL),
    ("structure", "keys (the too wide table and the views wider than their text left out)",
     ["--ignore-table=s.wide", "--ignore-table=s.v0999", "--ignore-table=s.v1000"] + ALL),
    ("stored programs", "triggers, routines and events", ALL),
    ("stored programs", "triggers dropped first, ANSI", ["--add-drop-trigger",
                                                         "--compatible=ansi"] + ALL),
    ("stored programs 5.0", "a server without SHOW CREATE TRIGGER", ALL),
    ("stored programs 5.1.20", "a server without the character-set columns", ALL),
    ("views", "stand-ins and final views (the view whose table is gone left out)",
     ["--ignore-table=v.broken"] + ALL),
    ("tablespaces", "logfile groups and tablespaces", ALL),
    ("tablespaces", "all tablespaces before one database", ["--all-tablespaces", "--databases",
                                                            "shop"]),
    ("hostile tablespaces", "quotes and newlines in tablespace values", ALL),
    ("hostile tablespaces", "the same with bare names", ["--skip-quote-names"] + ALL),
    ("xml", "markup and control characters in names and values", ALL),
    ("odd names", "names that are paths", ALL),
    ("selection", "every database", ALL),
    ("loaded charset", "a character set loaded from a file", ALL),
    ("parallel", "several tables", ALL),
    ("large value", "a statement larger than one packet", ["--max-allowed-packet=64M"] + ALL),
    ("many rows", "many extended INSERTs", ALL),
    ("a hundred thousand rows", "long extended INSERTs", ALL),
    ("a hundred thousand rows", "one REPLACE per row", ["--replace", "--skip-extended-insert"]
     + ALL),
    ("replica", "a replica's coordinates and GTID set", ["--dump-slave=1",
                                                         "--set-gtid-purged=ON"] + ALL),
    ("replica", "the server's own coordinates", ["--master-data=2"] + ALL),
]
for cs in TRAIL_5C_NAMES:
    CASES.append(("names " + cs, "names with 0x5C trail bytes",
                  ["--default-character-set=" + cs] + ALL))
for cs in ("big5", "gbk", "gb2312", "gb18030", "sjis", "cp932", "ujis", "eucjpms", "euckr"):
    options = ["--default-character-set=" + cs, "--databases", "ea"]
    CASES.append(("values " + cs, "dangerous samples", options))
    CASES.append(("ranges " + cs, "every character, every dangerous value", options))


def empty_like(catalog):
    """An empty server otherwise as the catalog's."""
    data = {k: copy.deepcopy(v) for k, v in catalog.items() if k not in CONTENT}
    data["databases"] = []
    return data


def load_script(server, script, force=False):
    client = Client(port=server.port)
    client.connect()
    try:
        return load(client, script, force=force)
    finally:
        client.quit()


@unittest.skipUnless(PROGRAM and os.path.exists(PROGRAM), "VEXDBDUMP names no built program")
class LoadRoundTripTest(HomeTestCase):
    def dump(self, server, args):
        run = run_dump(server, ["--skip-dump-date"] + args, self.home)
        self.assertEqual(run.returncode, 0, run.stderr.decode(errors="replace"))
        return run.stdout

    def test_a_loaded_dump_dumps_back_the_same(self):
        for fixture, make in FIXTURES.items():
            cases = [(what, args) for name, what, args in CASES if name == fixture]
            self.assertTrue(cases, fixture)
            catalog = make()
            with TestServer(catalog=catalog) as source:
                for what, args in cases:
                    with self.subTest(fixture=fixture, case=what):
                        first = self.dump(source, args)
                        with TestServer(catalog=empty_like(catalog)) as target:
                            load_script(target, first)
                            second = self.dump(target, args)
                        self.assertEqual(second, first)

    def test_connections_loading_side_by_side(self):
        """One dump per database, loaded at once over as many connections
        into one server that spends time on each statement: the server then
        holds what one dump of them all shows."""
        catalog = demo()
        names = [db["name"] for db in catalog["databases"]]
        args = ["--routines", "--events", "--databases"]
        with TestServer(catalog=catalog) as source:
            parts = [self.dump(source, args + [name]) for name in names]
            whole = self.dump(source, args + names)
        with TestServer(catalog=empty_like(catalog), statement_delay=0.002) as target:
            failures = []

            def run(script):
                try:
                    load_script(target, script)
                except Exception as exc:  # reported below, in the test's thread
                    failures.append(exc)
            threads = [threading.Thread(target=run, args=(part,)) for part in parts]
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join()
            self.assertEqual(failures, [])
            self.assertEqual(self.dump(target, args + names), whole)


class RefusedStatementTest(unittest.TestCase):
    """Statements an empty server refuses: each reply is an error with its
    number and SQLSTATE, and the connection takes the next statement."""

    CASES = [
        ("an unknown statement", "FROBNICATE the catalog", 1064, "42000"),
        ("a database that is not there", "USE nowhere", 1049, "42000"),
        ("a table in a database that is not there", "CREATE TABLE nowhere.t (a int(11))",
         1049, "42000"),
        ("rows into a database that is not there", "INSERT INTO nowhere.t VALUES (1)",
         1049, "42000"),
        ("a table without a current database", "CREATE TABLE t (a int(11))", 1046, "3D000"),
        ("rows into a table that is not there", "INSERT INTO here.missing VALUES (1)",
         1146, "42S02"),
        ("too few values", "INSERT INTO here.t VALUES (1,2),(3)", 1136, "21S01"),
        ("an unknown column", "INSERT INTO here.t (a, nope) VALUES (1,2)", 1054, "42S22"),
        ("a table created twice", "CREATE TABLE here.t (a int(11))", 1050, "42S01"),
        ("a database created twice", "CREATE DATABASE here", 1007, "HY000"),
        ("a trigger on a table that is not there",
         "CREATE TRIGGER here.tr BEFORE INSERT ON nope FOR EACH ROW SET @a = 1", 1146, "42S02"),
        ("a tablespace altered before it is created",
         "ALTER TABLESPACE ts ADD DATAFILE 'ts_2.dat' ENGINE=x", 1533, "HY000"),
        ("a tablespace created twice", "CREATE TABLESPACE here_ts ADD DATAFILE 'b.dat'",
         1528, "HY000"),
        ("a data file added twice", "ALTER TABLESPACE here_ts ADD DATAFILE 'a.dat'",
         1533, "HY000"),
        ("an unknown character set", "SET NAMES klingon", 1115, "42000"),
        ("a versioned statement the server is too old for: empty",
         "/*!99999 CREATE DATABASE later */", 1065, "42000"),
    ]

    def test_each_refusal_has_its_number_and_state(self):
        with TestServer() as server:
            client = Client(port=server.port)
            client.connect()
            for sql in ("CREATE DATABASE here", "CREATE TABLE here.t (a int(11), b int(11))",
                        "CREATE TABLESPACE here_ts ADD DATAFILE 'a.dat' ENGINE=x"):
                client.query(sql)
            for what, sql, code, sqlstate in self.CASES:
                with self.subTest(what):
                    with self.assertRaises(ServerError) as caught:
                        client.query(sql)
                    self.assertEqual((caught.exception.code, caught.exception.sqlstate),
                                     (code, sqlstate), caught.exception.message)
                    self.assertEqual(client.query("SELECT a FROM here.t")[1], [])
            client.quit()
            server.stop()
            saved = server.catalog()
            (here,) = saved["databases"]
            self.assertEqual([t["name"] for t in here["tables"]], ["t"])
            self.assertEqual([(f["FILE_TYPE"], f["FILE_NAME"]) for f in saved["files"]],
                             [("DATAFILE", "a.dat")])

    def test_a_refused_statement_stops_a_load_unless_forced(self):
        script = (b"CREATE DATABASE d;\nUSE d;\nCREATE TABLE t (a int(11));\n"
                  b"INSERT INTO t VALUES (1);\nINSERT INTO gone VALUES (2);\n"
                  b"INSERT INTO t VALUES (3);\n")
        with TestServer() as server:
            with self.assertRaises(LoadError) as caught:
                load_script(server, script)
            self.assertEqual((caught.exception.number, caught.exception.error.code), (5, 1146))
            client = Client(port=server.port)
            client.connect()
            self.assertEqual(client.query("SELECT a FROM d.t")[1], [[b"1"]])
            client.query("DROP DATABASE d")
            client.quit()
            refused = load_script(server, script, force=True)
            self.assertEqual([(n, e.code) for n, _, e in refused], [(5, 1146)])
            client = Client(port=server.port)
            client.connect()
            self.assertEqual(client.query("SELECT a FROM d.t")[1], [[b"1"], [b"3"]])
            client.quit()


class SessionTest(unittest.TestCase):
    """What a script sets stays with its connection."""

    def test_settings_are_per_connection(self):
        settings = ["/*!40101 SET NAMES sjis */", "/*!40103 SET TIME_ZONE='+00:00' */",
                    "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO' */",
                    "/*!40014 SET FOREIGN_KEY_CHECKS=0 */", "SET UNIQUE_CHECKS=0",
                    "CREATE DATABASE d", "USE d"]
        asked = ("SELECT @@character_set_client, @@time_zone, @@sql_mode, "
                 "@@foreign_key_checks, @@unique_checks, DATABASE()")
        with TestServer() as server:
            first, second = Client(port=server.port), Client(port=server.port)
            first.connect()
            second.connect()
            before = second.query(asked)[1]
            for sql in settings:
                first.query(sql)
            self.assertEqual(first.query(asked)[1], [[b"sjis", b"+00:00", b"NO_AUTO_VALUE_ON_ZERO",
                                                      b"0", b"0", b"d"]])
            self.assertEqual(second.query(asked)[1], before)
            first.quit()
            second.quit()


class ScriptCharsetTest(unittest.TestCase):
    """The splitter reads quoted text in the set the script has set so far."""

    def test_statements_follow_the_scripts_character_set(self):
        sjis_quote = "'\x95\\'".encode("latin-1")  # 表 ends in a backslash byte
        cases = [
            ("SET NAMES", b"/*!40101 SET NAMES sjis */;\nINSERT INTO t VALUES (" + sjis_quote
             + b");\nSELECT 1;", 3),
            ("a client set saved and restored",
             b"SET NAMES sjis;\nSET @saved = @@character_set_client;\n"
             b"SET character_set_client = utf8;\nSET character_set_client = @saved;\n"
             b"INSERT INTO t VALUES (" + sjis_quote + b");\nSELECT 1;", 6),
            ("utf8 reads the backslash as an escape",
             b"SET NAMES utf8;\nINSERT INTO t VALUES (" + sjis_quote + b");\nSELECT 1;", 2),
        ]
        for what, script, count in cases:
            with self.subTest(what):
                self.assertEqual(len(list(script_statements(script))), count)


if __name__ == "__main__":
    unittest.main()
