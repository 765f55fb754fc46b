"""Self-test of the replay of dump scripts into a catalog: statement
splitting (DELIMITER, comments, quotes, versioned comments), escaped
literals, and the objects a small hand-written dump creates, served back
the way the dump had them."""

import json
import os
import subprocess
import sys
import tempfile
import unittest
from unittest import mock

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from vexdb_catalog import Catalog  # noqa: E402
from vexdb_engine import Session  # noqa: E402
from vexdb_replay import ReplayError, replay  # noqa: E402
from vexdb_rows import read_rows  # noqa: E402
from vexdb_select import SqlError  # noqa: E402
from vexdb_sqltext import decode_string, split_script, unwrap_versioned  # noqa: E402

SCRIPT = os.path.join(HERE, "fixtures", "replay_small.sql")


def read_script():
    with open(SCRIPT, "rb") as f:
        return f.read()


def answer(session, sql):
    return session.execute(sql).rows


class SplitTest(unittest.TestCase):
    def test_statement_boundaries(self):
        cases = [
            ("a; b;", ["a", "b"]),
            ("-- comment; line\nselect 1;\n# another; one\nselect 2;", ["select 1", "select 2"]),
            ("select 'x;y' ; select \"q;\" ; select `c;`;",
             ["select 'x;y'", 'select "q;"', "select `c;`"]),
            ("select 'it\\'s;' ;", ["select 'it\\'s;'"]),
            ("DELIMITER $$\ncreate x begin a; b; end $$\nDELIMITER ;\nselect 3;",
             ["create x begin a; b; end", "select 3"]),
            ("delimiter ;;\n/*!50003 CREATE*/ body; more */;;\ndelimiter ;\n",
             ["/*!50003 CREATE*/ body; more */"]),
            ("select 1--1;", ["select 1--1"]),
            ("select 1 /* a; b */ + 1;", ["select 1 /* a; b */ + 1"]),
            ("DELIMITER ;;\nbegin x; -- keep; this\nend;;", ["begin x; -- keep; this\nend"]),
            ("-- dropped; line\nselect 4; -- dropped too\n", ["select 4"]),
            ("no terminator at the end", ["no terminator at the end"]),
            ("DELIMITER ;;\nselect ';' ; x;;\nselect 2 ;;", ["select ';' ; x", "select 2"]),
            ("select 4-1/2 ; select `a``;b` ;", ["select 4-1/2", "select `a``;b`"]),
            ("select 'it''s; \\\\' ; select 3;", ["select 'it''s; \\\\'", "select 3"]),
            ("select 'open; never closed", ["select 'open; never closed"]),
        ]
        for script, expected in cases:
            with self.subTest(script):
                self.assertEqual(split_script(script), expected)

    def test_literals_read_at_once_as_character_by_character(self):
        def one_by_one(text, i):
            return 1  # every character one byte: the reading of multi-byte sets

        bodies = ["plain", "a\\'b", "it''s", "\\\\", "\\%\\_\\q\\0\\Z", "end\\", "''''",
                  "\\''", 'say ""hi""', "\xe9\\\n"]
        for body in bodies:
            for quote in "'\"":
                for backslash in (True, False):
                    with self.subTest(body=body, quote=quote, backslash=backslash):
                        self.assertEqual(decode_string(body, quote, backslash),
                                         decode_string(body, quote, backslash, one_by_one))

    def test_versioned_comments(self):
        cases = [
            ("/*!40101 SET NAMES utf8 */", 50732, "SET NAMES utf8"),
            ("/*!80000 SET x=1 */select 1", 50732, "select 1"),
            ("START TRANSACTION /*!40100 WITH CONSISTENT SNAPSHOT */", 50732,
             "START TRANSACTION WITH CONSISTENT SNAPSHOT"),
            ("/*!50003 CREATE*/ /*!50017 DEFINER=`a`@`b`*/ /*!50003 TRIGGER t */", 50732,
             "CREATE DEFINER=`a`@`b` TRIGGER t"),
            ("/*!50003 CREATE*/ /*!50017 DEFINER=`a`@`b`*/ /*!50003 TRIGGER t */", 50016,
             "CREATE  TRIGGER t"),
            ("/*! FLUSH PRIVILEGES */", 40000, "FLUSH PRIVILEGES"),
            ("select '/*!50000 not a comment */'", 50732, "select '/*!50000 not a comment */'"),
            ("select 1 /* plain */", 50732, "select 1 /* plain */"),
        ]
        for text, version, expected in cases:
            with self.subTest(text=text, version=version):
                self.assertEqual(unwrap_versioned(text, version), expected)


class ReplayTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.catalog = Catalog()
        replay(cls.catalog, read_script())
        cls.db = cls.catalog.databases["shop"]

    def test_rows_keep_every_escaped_byte(self):
        rows = self.db.tables["item"].rows
        self.assertEqual(rows, [
            [b"1", b"it's \\ a \"test\"\nline two", b"\x00\x1a'x", b"12.50", None],
            [b"2", None, b"\x00\xffA", b"-3.00", None],
            [b"3", b"semi;colon -- not a comment", b"", b"0.00", None]])

    def test_objects_and_the_settings_they_were_created_under(self):
        trigger, = self.db.triggers
        self.assertEqual((trigger.name, trigger.table, trigger.timing, trigger.event,
                          trigger.definer, trigger.sql_mode),
                         ("item_bi", "item", "BEFORE", "INSERT", "root@localhost",
                          "STRICT_TRANS_TABLES"))
        self.assertEqual(trigger.statement,
                         "BEGIN\n  SET NEW.title = CONCAT(NEW.title, ';');\nEND")
        routine, = self.db.routines
        self.assertEqual((routine.kind, routine.name, routine.sql_mode), ("PROCEDURE",
                                                                          "restock", ""))
        self.assertIn("-- a comment; with a semicolon\n  SELECT 'done;';\nEND", routine.create)
        event, = self.db.events
        self.assertEqual((event.name, event.time_zone, event.interval_value,
                          event.interval_field, event.status),
                         ("purge", "SYSTEM", "1", "DAY", "ENABLED"))
        view = self.db.views["cheap"]
        self.assertEqual((view.columns, view.check_option, view.definer),
                         (["id", "title"], "CASCADED", "root@localhost"))
        self.assertNotIn("cheap", self.db.tables, "the placeholder view was replaced")

    def test_served_back_as_the_dump_wrote_it(self):
        s = Session(self.catalog)
        s.execute("USE shop")
        create_table = answer(s, "SHOW CREATE TABLE `item`")[0][1].decode()
        script = read_script().decode()
        self.assertIn(create_table + ";\n", script)
        self.assertEqual(answer(s, "SHOW CREATE PROCEDURE `restock`")[0][2].decode(),
                         self.db.routines[0].create)
        self.assertEqual(answer(s, "SHOW CREATE TRIGGER `item_bi`")[0][2],
                         b"CREATE DEFINER=`root`@`localhost` TRIGGER `item_bi` BEFORE INSERT "
                         b"ON `item` FOR EACH ROW BEGIN\n  SET NEW.title = CONCAT(NEW.title, "
                         b"';');\nEND")
        self.assertIn(b"EVENT `purge` ON SCHEDULE EVERY 1 DAY",
                      answer(s, "SHOW CREATE EVENT `purge`")[0][3])
        self.assertTrue(answer(s, "SHOW CREATE TABLE `cheap`")[0][1].endswith(
            b" WITH CASCADED CHECK OPTION"))

    def test_saved_catalog_loads_back_identically(self):
        data = self.catalog.to_json()
        again = Catalog.from_json(json.loads(json.dumps(data)))
        self.assertEqual(again.to_json(), data)

    def test_replaying_a_second_time_onto_the_result_gives_the_same_catalog(self):
        second = Catalog.from_json(self.catalog.to_json())
        replay(second, read_script())
        self.assertEqual(second.to_json(), self.catalog.to_json())


class RowReaderTest(unittest.TestCase):
    """The rows of an INSERT read in one pass store what reading it token
    by token stores; forms that one pass does not read fall back to it."""

    TABLE = ("CREATE TABLE t (a int(11), s varchar(20), b varbinary(20), "
             "l varchar(10) CHARACTER SET latin1, d varchar(10) DEFAULT 'dflt')")
    # (what, session set-up, INSERT, read in one pass)
    CASES = [
        ("every escape and doubled quotes",
         [], "INSERT INTO t VALUES (1,'a\\'b\\\\c\\0\\n\\r\\Z\\t\\%\\_\\q','x''y',NULL,'d')",
         True),
        ("NULL, TRUE and FALSE in any case", [], "INSERT INTO t VALUES (NULL,null,TRUE,false,'')",
         True),
        ("numbers", [], "INSERT INTO t VALUES (-5,2.5e-07,.5,-.5,1.)", True),
        ("hexadecimal and bits, converted from the column's set",
         [], "INSERT INTO t VALUES (0xABC,0xC3A9,X'ABCD',x'E9',b'101'),(0,'',x'',0xe9,b'')", True),
        ("_binary strings", [], "INSERT INTO t VALUES (1,_binary 'a\\'b',_binary'\\0',"
         "_binary '\xe9','z')", True),
        ("a latin1 client", ["SET NAMES latin1"], "INSERT INTO t VALUES (1,'\xe9',"
         "'\xe9','\xe9',NULL)", True),
        ("no backslash escapes", ["SET sql_mode='NO_BACKSLASH_ESCAPES'"],
         "INSERT INTO t VALUES (1,'a\\b','it''s',NULL,'x')", True),
        ("a column list: the others get their defaults", [],
         "INSERT INTO t (s, a) VALUES ('x',1),('y',2)", True),
        ("rows over several lines", [], "INSERT IGNORE INTO t VALUES (1,'a',NULL,NULL,'b'),\n"
         "(2 , 'c' ,NULL,NULL, 'd' )", True),
        ("REPLACE", [], "REPLACE INTO `t` VALUES (1,'a',NULL,NULL,'b')", True),
        ("a sign apart from its number", [], "INSERT INTO t VALUES (- 5,+5,NULL,NULL,'b')",
         False),
        ("adjacent strings", [], "INSERT INTO t VALUES (1,'a' 'b',NULL,NULL,'c')", False),
        ("a double-quoted string", [], "INSERT INTO t VALUES (1,\"q\",NULL,NULL,'c')", False),
        ("another introducer", [], "INSERT INTO t VALUES (1,_latin1'\xe9',NULL,NULL,'c')",
         False),
        ("an sjis client: a backslash byte may end a character", ["SET NAMES sjis"],
         "INSERT INTO t VALUES (1,'\x95\\',NULL,NULL,'\x95\\''')", False),
        ("too few values", [], "INSERT INTO t VALUES (1,'a',NULL,NULL,'b'),(2)", False),
        ("a comma after the last row", [], "INSERT INTO t VALUES (1,'a',NULL,NULL,'b'),", False),
        ("an unknown column", [], "INSERT INTO t (a, nope) VALUES (1,2)", False),
    ]

    def stored(self, setup, insert, one_pass):
        catalog = Catalog()
        session = Session(catalog)
        for sql in ["CREATE DATABASE d", "USE d", self.TABLE] + setup:
            session.execute(sql)
        try:
            if one_pass:
                session.execute(insert.encode("latin-1"))
            else:
                with mock.patch("vexdb_engine.values_start", return_value=None):
                    session.execute(insert.encode("latin-1"))
        except SqlError as exc:
            return ("refused", exc.code), catalog.databases["d"].tables["t"].rows
        return "stored", catalog.databases["d"].tables["t"].rows

    def test_one_pass_stores_what_tokens_store(self):
        for what, setup, insert, fast in self.CASES:
            with self.subTest(what):
                answers = []

                def reader(*args):
                    answers.append(read_rows(*args))
                    return answers[-1]
                with mock.patch("vexdb_engine.read_rows", reader):
                    quick = self.stored(setup, insert, True)
                self.assertEqual(any(a is not None for a in answers), fast)
                self.assertEqual(quick, self.stored(setup, insert, False))


class KeyTest(unittest.TestCase):
    """INSERT IGNORE and REPLACE against the primary and unique keys."""

    TABLE = ("CREATE TABLE t (a int(11) NOT NULL, s varchar(10), n int(11), PRIMARY KEY (a), "
             "UNIQUE KEY u (s(2)))")
    FIRST = "INSERT INTO t VALUES (1,'ab',0),(2,'cd',0),(3,NULL,0)"
    # (what, statements after FIRST, affected rows of the last, rows as a, s, n)
    CASES = [
        ("IGNORE leaves out a row of a key already there",
         ["INSERT IGNORE INTO t VALUES (2,'xy',1),(4,'ef',1)"], 1,
         [(1, "ab", 0), (2, "cd", 0), (3, None, 0), (4, "ef", 1)]),
        ("IGNORE also within one statement",
         ["INSERT IGNORE INTO t VALUES (5,'gh',1),(5,'ij',2)"], 1,
         [(1, "ab", 0), (2, "cd", 0), (3, None, 0), (5, "gh", 1)]),
        ("REPLACE takes the place of the row it collides with",
         ["REPLACE INTO t VALUES (2,'zz',1)"], 2,
         [(1, "ab", 0), (2, "zz", 1), (3, None, 0)]),
        ("REPLACE of a row colliding with two removes both",
         ["REPLACE INTO t (a, s, n) VALUES (1,'cd',1)"], 3,
         [(1, "cd", 1), (3, None, 0)]),
        ("a key prefix collides on its bytes", ["INSERT IGNORE INTO t VALUES (6,'abX',1)"], 0,
         [(1, "ab", 0), (2, "cd", 0), (3, None, 0)]),
        ("NULL collides with nothing", ["REPLACE INTO t VALUES (7,NULL,1)"], 1,
         [(1, "ab", 0), (2, "cd", 0), (3, None, 0), (7, None, 1)]),
        ("one REPLACE per row, again and again", ["REPLACE INTO t VALUES (1,'ab',%d)" % i
                                                  for i in range(1, 4)], 2,
         [(1, "ab", 3), (2, "cd", 0), (3, None, 0)]),
        ("a plain INSERT does not look", ["INSERT INTO t VALUES (1,'ab',9)"], 1,
         [(1, "ab", 0), (2, "cd", 0), (3, None, 0), (1, "ab", 9)]),
    ]

    def test_keys_decide(self):
        for what, statements, affected, rows in self.CASES:
            with self.subTest(what):
                catalog = Catalog()
                session = Session(catalog)
                for sql in ["CREATE DATABASE d", "USE d", self.TABLE, self.FIRST] + statements:
                    result = session.execute(sql)
                self.assertEqual(result.affected, affected)
                held = [(int(a), s and s.decode(), int(n))
                        for a, s, n in catalog.databases["d"].tables["t"].rows]
                self.assertEqual(held, rows)


class ReplayCommandTest(unittest.TestCase):
    def run_tool(self, script):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "in.sql")
            out = os.path.join(tmp, "out.json")
            with open(path, "wb") as f:
                f.write(script)
            proc = subprocess.run([sys.executable, os.path.join(HERE, "vexdb_replay.py"), path,
                                   "--out", out], capture_output=True, text=True)
            result = None
            if os.path.exists(out):
                with open(out) as f:
                    result = json.load(f)
            return proc, result

    def test_command_line_writes_the_catalog(self):
        proc, result = self.run_tool(read_script())
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual([d["name"] for d in result["databases"]], ["shop"])

    def test_failing_statement_stops_with_its_error(self):
        proc, result = self.run_tool(b"CREATE DATABASE a;\nUSE a;\nINSERT INTO nope VALUES (1);")
        self.assertEqual(proc.returncode, 1)
        self.assertIn("statement 3 failed: Table 'a.nope' doesn't exist (1146)", proc.stderr)
        self.assertIsNone(result)

    def test_replay_error_carries_the_statement(self):
        with self.assertRaises(ReplayError) as e:
            replay(Catalog(), b"CREATE DATABASE x;\nUSE x;\nCREATE TABLE t (a int(11)) ENGINE;")
        self.assertEqual(e.exception.number, 3)


if __name__ == "__main__":
    unittest.main()
