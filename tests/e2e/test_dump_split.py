"""End-to-end cases of --split-rows: with --parallel above 1 a table that
holds more rows than the option says, keyed by one integer column, is read
in key ranges over several connections, and its section is byte for byte
the one the serial dump writes with --order-by-primary: for keys with gaps,
negative keys, keys at the ends of the signed and unsigned 64-bit ranges,
tables at and just past the limit, with every row form, a condition, a
small net buffer (statements cut across the ranges' edges), compression
and TLS.  Tables without such a key are read whole by one SELECT; a range
that fails ends the table as a failure of its rows does in the serial
dump, with the count of the table's rows written, and leaves nothing in
the temporary directory.
"""
import copy
import errno
import os
import re
import resource
import signal
import unittest

from dump_cases import HomeTestCase, certificates, run_dump, table, without_date
from harness import TestServer

# Rows per range of every case.
R = 4

INT_KEY = {"name": "PRIMARY", "kind": "PRIMARY", "columns": ["id"]}


def col(name, type_, nullable=True):
    return {"name": name, "type": type_, "nullable": nullable}


def keyed(name, key_type, ids, text=lambda i: "row %s with 'quotes', \\ and \u00e9" % i,
          generated=False):
    """A table keyed by id of key_type, its rows in an order other than the
    key's (the server gives them in that order without ORDER BY); with a
    generated column last when asked."""
    columns = [col("id", key_type, False), col("note", "varchar(400)"), col("raw", "varbinary(8)")]
    rows = [[i, None if n % 5 == 3 else text(i), {"hex": bytes([n % 256, 0, 39, 92]).hex()}]
            for n, i in enumerate(ids)]
    if generated:
        columns.append({"name": "g", "type": "int(11)",
                        "generated": {"expr": "(`id` + 1)", "stored": False}})
        rows = [row + [row[0] + 1] for row in rows]
    rows = rows[1::2] + rows[0::2]
    return table(name, columns, rows, [INT_KEY])


def catalog():
    gaps = [-700, -33, -5, -1, 0, 1, 2, 3, 8, 9, 10, 55, 56, 57, 58, 200, 201, 999, 1000, 1001,
            1002, 5000, 5001, 70000, 70001, 70002, 123456]
    long_text = lambda i: ("long row %d " % i) + "x" * (300 + i % 7)
    tables = [
        keyed("gaps", "int(11)", gaps),
        keyed("long_rows", "mediumint(9)", range(1, 61), long_text, generated=True),
        keyed("one_row", "int(11)", [42]),
        keyed("at_limit", "smallint(6)", range(10, 10 + R)),
        keyed("past_limit", "tinyint(4) unsigned", range(200, 200 + R + 1)),
        keyed("signed_ends", "bigint(20)", [-9223372036854775808, -9223372036854775807, -1, 0, 1,
                                            9223372036854775806, 9223372036854775807]),
        keyed("unsigned_ends", "bigint(20) unsigned", [0, 1, 2, 9223372036854775807,
                                                       9223372036854775808,
                                                       18446744073709551614,
                                                       18446744073709551615]),
        keyed("empty", "int(11)", []),
        table("no_key", [col("id", "int(11)"), col("note", "varchar(40)")],
              [[i, "n%d" % i] for i in range(12)]),
        table("two_columns", [col("id", "int(11)", False), col("b", "int(11)", False)],
              [[i // 3, i % 3] for i in range(12)],
              [{"name": "PRIMARY", "kind": "PRIMARY", "columns": ["id", "b"]}]),
        table("text_key", [col("id", "varchar(20)", False)], [["k%02d" % i] for i in range(12)],
              [INT_KEY]),
        table("decimal_key", [col("id", "decimal(10,2)", False)], [[i + 0.5] for i in range(12)],
              [INT_KEY]),
    ]
    return {"server": {"version": "5.7.32-vexdb-test"},
            "databases": [{"name": "split", "charset": "utf8", "collation": "utf8_general_ci",
                           "tables": tables,
                           "triggers": [{"name": "gaps_stamp", "table": "gaps",
                                         "event": "INSERT", "timing": "BEFORE",
                                         "statement": "SET NEW.note = 'x'",
                                         "definer": "root@localhost", "sql_mode": "",
                                         "character_set_client": "utf8",
                                         "collation_connection": "utf8_general_ci",
                                         "database_collation": "utf8_general_ci"}]}]}


CATALOG = catalog()
# Columns of the rows of long_rows (the generated one among them).
LONG_ROWS_COLUMNS = 4
SPLIT_TABLES = ["gaps", "long_rows", "past_limit", "signed_ends", "unsigned_ends"]
WHOLE_TABLES = ["one_row", "at_limit", "empty", "no_key", "two_columns", "text_key",
                "decimal_key"]

# Row forms and conditions: each dump with --parallel=2 and 8 and
# --split-rows must be the serial --order-by-primary dump.
FORMS = [
    ("extended INSERT", []),
    ("small net buffer: statements cut across the ranges",
     ["--net_buffer_length=4096"]),
    ("one INSERT per row", ["--skip-extended-insert", "--complete-insert", "--insert-ignore"]),
    ("REPLACE and hexadecimal", ["--replace", "--hex-blob"]),
    ("a condition", ["--where=id <> 1 AND id <> 9223372036854775806"]),
    ("a condition no row meets", ["--where=id = 123456789"]),
    ("XML", ["--xml"]),
    ("compact, compressed", ["--compact", "--compress"]),
]


def section(dump, name):
    """The data section of a table: from its data comment (or XML element)
    to the next table's structure."""
    text = dump.decode("utf-8", "replace")
    start = text.find("-- Dumping data for table `%s`" % name)
    if start < 0:
        start = text.find('<table_data name="%s"' % name)
    end = min(i for i in (text.find("-- Table structure", start + 1),
                          text.find("<table_structure", start + 1), len(text)) if i >= 0)
    return text[start:end]


def row_selects(log, name):
    return [r["text"] for r in log if r.get("text", "").startswith("SELECT /*!40001")
            and re.search(r"FROM `%s`( |$)" % name, r["text"])]


class SplitTest(HomeTestCase):
    def dump(self, server, args):
        result = run_dump(server, args, self.home)
        return result.returncode, without_date(result.stdout), result.stderr

    def check_identity(self, server, args):
        serial = self.dump(server, ["--single-transaction", "--order-by-primary"] + args)
        self.assertEqual(serial[0], 0, serial[2])
        for level in (2, 8):
            split = ["--parallel=%d" % level, "--split-rows=%d" % R, "--single-transaction"]
            with self.subTest(level=level):
                self.assertEqual(self.dump(server, split + ["--order-by-primary"] + args), serial)
                # Without --order-by-primary the split tables still come in
                # key order, as that option writes them.
                unordered = self.dump(server, split + args)
                self.assertEqual(unordered[0], 0, unordered[2])
                for name in SPLIT_TABLES:
                    self.assertEqual(section(unordered[1], name), section(serial[1], name), name)
        return serial

    def test_split_tables_are_the_serial_ordered_sections(self):
        with TestServer(catalog=CATALOG) as server:
            for name, args in FORMS:
                with self.subTest(name):
                    self.check_identity(server, args + ["split"])

    def test_split_over_tls(self):
        certs = certificates()
        with TestServer(catalog=CATALOG, tls=certs) as server:
            self.check_identity(server, ["--ssl-mode=VERIFY_CA", "--ssl-ca=" + certs.ca_cert,
                                         "split"])

    def test_only_tables_with_an_integer_key_are_read_in_ranges(self):
        with TestServer(catalog=CATALOG) as server:
            code, _, err = self.dump(server, ["--parallel=4", "--split-rows=%d" % R,
                                              "--single-transaction", "split"])
            self.assertEqual(code, 0, err)
            log = server.log()
        bounds = [r["text"] for r in log if r.get("text", "").startswith("SELECT MIN(")]
        self.assertEqual(sorted(bounds), ["SELECT MIN(`id`), MAX(`id`) FROM `%s`" % name
                                          for name in sorted(SPLIT_TABLES)])
        for name in WHOLE_TABLES:
            self.assertEqual(row_selects(log, name),
                             ["SELECT /*!40001 SQL_NO_CACHE */ * FROM `%s`" % name], name)
        for name in SPLIT_TABLES:
            ranges = row_selects(log, name)
            rows = len(next(t for t in CATALOG["databases"][0]["tables"]
                            if t["name"] == name)["rows"])
            self.assertEqual(len(ranges), min(-(-rows // R), 15), name)
            # The first range has no lower bound, the last no upper one:
            # no row is missed even if the bounds were stale.
            self.assertTrue(all(t.endswith(" ORDER BY `id`") for t in ranges), name)
            self.assertEqual(sorted((" >= " in t, " < " in t) for t in ranges),
                             sorted([(False, True)] + [(True, True)] * (len(ranges) - 2) +
                                    [(True, False)]), name)
        # Each worker sets the savepoint before its first work, a range
        # perhaps, and gives each range's locks up after it as after a
        # table: the next statement of a range's connection is the rollback.
        queries = [r for r in log if r["command"] == "query"]
        for conn in {r["conn"] for r in queries if " ORDER BY `id`" in r["text"]}:
            texts = [r["text"] for r in queries if r["conn"] == conn]
            first = next(i for i, t in enumerate(texts) if t.startswith("SELECT /*!40001"))
            self.assertIn("SAVEPOINT sp", texts[:first], conn)
            for i, text in enumerate(texts):
                if text.startswith("SELECT /*!40001") and " WHERE " in text:
                    self.assertEqual(texts[i + 1:i + 2], ["ROLLBACK TO SAVEPOINT sp"], text)

    def test_stale_bounds_miss_no_row(self):
        # The bounds say 20 to 30; the table holds 1 to 60.
        rules = [{"match": r"^SELECT MIN\(`id`\), MAX\(`id`\) FROM `long_rows`$",
                  "result": {"columns": [{"name": "MIN(`id`)", "type": 3},
                                         {"name": "MAX(`id`)", "type": 3}],
                             "rows": [[20, 30]]}}]
        with TestServer(catalog=CATALOG, rules=rules) as server:
            serial = self.check_identity(server, ["split", "long_rows"])
            log = server.log()
        self.assertIn("SQL_NO_CACHE */ * FROM `long_rows` WHERE `id` < 21 ORDER BY `id`",
                      "\n".join(r.get("text", "") for r in log))
        self.assertEqual(len(re.findall(r"\((\d+),(NULL|')", section(serial[1], "long_rows"))),
                         60)

    def test_a_table_whose_bounds_give_no_ranges_is_read_whole_in_key_order(self):
        # long_rows qualifies; its bounds say otherwise.  Whether it is split
        # or not, its section is the one --order-by-primary gives.
        bounds = r"^SELECT MIN\(`id`\), MAX\(`id`\) FROM `long_rows`$"
        columns = [{"name": "MIN(`id`)", "type": 3}, {"name": "MAX(`id`)", "type": 3}]
        cases = [
            ("no bounds (stale estimate of an empty table)",
             {"match": bounds, "result": {"columns": columns, "rows": [[None, None]]}}),
            ("one key value", {"match": bounds, "result": {"columns": columns,
                                                           "rows": [[7, 7]]}}),
            ("bounds that cannot be read",
             {"match": bounds, "error": {"code": 1317, "message": "interrupted"}}),
        ]
        for name, rule in cases:
            with self.subTest(name), TestServer(catalog=CATALOG, rules=[rule]) as server:
                serial = self.dump(server, ["--single-transaction", "--order-by-primary", "split",
                                            "long_rows"])
                split = self.dump(server, ["--parallel=3", "--split-rows=%d" % R,
                                           "--single-transaction", "split", "long_rows"])
                self.assertEqual(split, serial)
                self.assertEqual(row_selects(server.log(), "long_rows")[-1],
                                 "SELECT /*!40001 SQL_NO_CACHE */ * FROM `long_rows` "
                                 "ORDER BY `id`")

    def test_a_failing_range_ends_the_table_as_the_serial_dump_does(self):
        # long_rows: keys 1 to 60 in 15 ranges of 4; the fourth range starts
        # at 13, after 12 rows.
        fourth = r"FROM `long_rows` WHERE `id` >= 13 AND `id` < 17 ORDER BY `id`$"
        whole = r"FROM `long_rows` ORDER BY `id`$"
        spool_parent = os.path.join(self.home, "spools")
        os.makedirs(spool_parent)
        split = ["--parallel=3", "--split-rows=%d" % R, "--tmpdir=" + spool_parent,
                 "--single-transaction", "--order-by-primary"]
        with TestServer(catalog=CATALOG) as server:
            complete = self.dump(server, ["--single-transaction", "--order-by-primary", "split"])
        # (rule of the range, rule of the serial run that fails at the same
        # row, the message): the dump must be that serial run's, the
        # messages its own.  A server error or a wrong column count in a
        # range ends the rows there, as the lost connection at that row does.
        at_row_12 = {"match": whole, "disconnect_after_packets": 1 + LONG_ROWS_COLUMNS + 12}
        cases = [
            ({"match": fourth, "disconnect_after_packets": 1 + LONG_ROWS_COLUMNS + 2},
             {"match": whole, "disconnect_after_packets": 1 + LONG_ROWS_COLUMNS + 14},
             b"vexdbdump: Error 2013: Lost connection to VexDB server during query when dumping "
             b"table `long_rows` at row: 14\n"),
            ({"match": fourth, "error": {"code": 1317, "message": "interrupted"}}, at_row_12,
             b"vexdbdump: Error 1317: interrupted when dumping table `long_rows` at row: 12\n"),
            ({"match": fourth, "result": {"columns": ["id"], "rows": [[13]]}}, at_row_12,
             b"vexdbdump: Error in field count for table: `long_rows` !  Aborting.\n"),
        ]
        for range_rule, serial_rule, message in cases:
            with self.subTest(message):
                with TestServer(catalog=CATALOG, rules=[serial_rule]) as server:
                    serial = self.dump(server, ["--single-transaction", "--order-by-primary",
                                                "split"])
                with TestServer(catalog=CATALOG, rules=[range_rule]) as server:
                    parallel = self.dump(server, split + ["split"])
                    forced = self.dump(server, split + ["--force", "split"])
                    ignored = self.dump(server, split + ["--ignore-error=1317", "split"])
                self.assertEqual(serial[0], 3)
                self.assertEqual(parallel, (3, serial[1], message))
                self.assertEqual(os.listdir(spool_parent), [])
                # --ignore-error decides by the range's own error number:
                # the listed one goes on as --force does, others end the run.
                self.assertEqual(ignored, forced if b"Error 1317" in message else parallel)
                if b"Lost connection" in message:
                    continue
                # --force: the rest of the table is left out, the rest of the
                # dump is written.
                self.assertEqual(forced[0], 3)
                self.assertEqual(forced[2], message)
                end = b"UNLOCK TABLES;\n"
                rest = complete[1][complete[1].index(end, complete[1].index(
                    b"-- Dumping data for table `long_rows`")) + len(end):]
                self.assertEqual(forced[1], serial[1] + rest)
                self.assertEqual(os.listdir(spool_parent), [])

    def test_a_later_range_that_cannot_be_written_ends_the_forgiven_run(self):
        # The first range of long_rows fails after a while; meanwhile the
        # next ones are read and, waiting for their turn, fail to give
        # their memory up to a file (no file may grow: RLIMIT_FSIZE of 0,
        # the signal ignored).  The failure is forgiven, but the dropped
        # ranges' write error ends the run with its own status.
        def no_files():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (0, resource.RLIM_INFINITY))
        data = copy.deepcopy(CATALOG)
        database = data["databases"][0]
        database["tables"] = [t for t in database["tables"] if t["name"] == "long_rows"]
        database["triggers"] = []
        # The delay only orders the events (the later ranges are read and
        # fail long before it ends); it is generous so that a busy machine
        # cannot reorder them.
        rules = [{"match": r"FROM `long_rows` WHERE `id` < 5 ORDER BY `id`$", "delay": 6,
                  "error": {"code": 1317, "message": "interrupted"}}]
        for forgiving in (["--force"], ["--ignore-error=1317"]):
            with self.subTest(forgiving[0]), TestServer(catalog=data, rules=rules) as server:
                result = run_dump(server, ["--parallel=3", "--split-rows=%d" % R,
                                           "--single-transaction"] + forgiving + ["split"],
                                  self.home, preexec_fn=no_files)
                self.assertEqual((result.returncode, result.stderr.decode()),
                                 (5, "vexdbdump: Error 1317: interrupted when dumping table "
                                     "`long_rows` at row: 0\n"
                                     "vexdbdump: Got errno %d on write\n" % errno.EFBIG))
                self.assertNotIn(b"-- Dump completed", result.stdout)

    def test_no_split_without_workers(self):
        with TestServer(catalog=CATALOG) as server:
            plain = self.dump(server, ["--single-transaction", "split"])
            before = len(server.log())
            self.assertEqual(self.dump(server, ["--single-transaction", "--split-rows=1",
                                                "split"]), plain)
            self.assertFalse(any("MIN(" in r.get("text", "") for r in server.log()[before:]))


if __name__ == "__main__":
    unittest.main(verbosity=2)
