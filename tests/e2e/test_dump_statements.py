"""The statements of a dump of many tables, whole and in order, for a fixed
catalog: the demo catalog and a database of tables of every kind the
per-table statements tell apart (plain, with a generated column, of an
engine whose rows are not dumped, a view, a table with a trigger, an empty
one).  Each run's statement log is compared with an expected file under
expected/ (statements_<case>.txt), one statement a line: a query's text,
or "<command> argument" for the other commands.

The order of the statements and their texts are what the server sees of a
dump; sending statements ahead of the replies they do not depend on must
leave them as they are.  A worker connection of --parallel gets its tables
in an order that depends on timing: its statements are compared per table
(the statements from one table's engine check to the next), sorted, with
the statements before its first table.

The second test makes each statement of a dump of a few tables fail in
turn (with --force, and without) and lists, for each, the statements the
dump had already sent behind it when the failure came back: the server
ran those all the same, so each must be harmless there (a read, or a
session setting that the path after the failure sets again).  The
statements the server did not have to wait for are the ones sent behind
(the "waited" mark of its log).  The status, the messages and the digest
of the dump of every such run are compared with an expected file, so
that sending statements ahead changes nothing of what a failure gives.

VEXDB_UPDATE_EXPECTED=1 rewrites the expected files (review every changed
line before committing it).
"""
import hashlib
import json
import os
import re
import unittest

from dump_cases import DEMO_CATALOG, EXPECTED_DIR, UPDATE, HomeTestCase, run_dump, table
from harness import TestServer

GENERATED = {"expr": "(`id` * 2)", "stored": False}


def many_tables_catalog():
    with open(DEMO_CATALOG, encoding="utf-8") as f:
        catalog = json.load(f)
    tables = [table("plain_%02d" % i, [{"name": "id", "type": "int(11)", "nullable": False},
                                       {"name": "v", "type": "varchar(20)"}],
                    [[j, "row %d of %d" % (j, i)] for j in range(i % 3)],
                    keys=[{"name": "PRIMARY", "columns": ["id"]}])
              for i in range(12)]
    tables.append(table("with_generated", [{"name": "id", "type": "int(11)"},
                                           {"name": "twice", "type": "int(11)",
                                            "generated": GENERATED}], [[1, None], [2, None]]))
    tables.append(table("merged", [{"name": "id", "type": "int(11)"}], [[1]],
                        engine="MRG_ZqISAM"))
    tables.append(table("with_trigger", [{"name": "id", "type": "int(11)"}], [[7]]))
    catalog["databases"].append({
        "name": "many", "charset": "utf8", "tables": tables,
        "views": [{"name": "plain_view", "definition": "select `id` from `plain_00`",
                   "columns": ["id"]}],
        "triggers": [{"name": "t_ins", "table": "with_trigger", "timing": "BEFORE",
                      "event": "INSERT", "statement": "SET NEW.id = NEW.id + 1"}]})
    return catalog


# (name, arguments): the default dump of everything, and the options that
# change which per-table statements are sent.
CASES = [
    ("all_databases", ["--all-databases", "--routines", "--events"]),
    ("many_xml", ["--xml", "--databases", "many"]),
    ("many_options", ["--order-by-primary", "--skip-create-options", "--complete-insert",
                      "--single-transaction", "many"]),
    ("many_no_create_info", ["--no-create-info", "--skip-triggers", "many"]),
    ("many_parallel", ["--parallel=3", "--single-transaction", "many"]),
]

# A worker's table starts with the engine check of the table.
TABLE_START = "show table status like "


def statement_line(record):
    if record["command"] == "query":
        return record["text"]
    return "<%s> %s" % (record["command"], record.get("text", record.get("arg", "")))


def log_text(records):
    """The expected-file form of the records of one run: the statements of
    the first connection, then per other connection its statements split
    at each table, the pieces sorted."""
    by_connection = {}
    for record in records:
        if record["command"] in ("connect", "quit"):
            continue
        by_connection.setdefault(record["conn"], []).append(statement_line(record))
    connections = list(by_connection.values())
    lines = connections[0] if connections else []
    pieces = []
    for statements in connections[1:]:
        piece = []
        for line in statements:
            if line.startswith(TABLE_START) and piece:
                pieces.append(piece)
                piece = []
            piece.append(line)
        pieces.append(piece)
    for piece in sorted(pieces):
        lines = lines + ["-- another connection:"] + piece
    return "".join(line.replace("\n", "\\n") + "\n" for line in lines)


def few_tables_catalog():
    """The many database cut to one table of each kind, alone."""
    many = many_tables_catalog()["databases"][-1]
    keep = ("plain_01", "with_generated", "merged", "with_trigger")
    few = dict(many, name="few", tables=[t for t in many["tables"] if t["name"] in keep],
               views=[dict(many["views"][0], definition="select `id` from `plain_01`")])
    return {"databases": [few]}


# The runs whose statements fail in turn: the default one, one with the
# savepoint that each table's section rolls back to, and one of XML, whose
# definitions come from the column and key lists.
FAILURE_RUNS = [("default", ["--skip-dump-date", "few"]),
                ("single transaction", ["--single-transaction", "--skip-dump-date", "few"]),
                ("xml", ["--xml", "--skip-dump-date", "few"])]
INJECTED = {"code": 1105, "sqlstate": "HY000", "message": "injected failure"}

# The statements that may be sent behind one that can fail: reads, the
# change to the database the dump is in, the session settings that the
# path after a failure sets again (the result character set, switched back
# after every statement that switches it; the quoting setting, sent for
# every table), and the rollback to the savepoint that ends every table's
# section, run whatever its triggers gave.
ROLLBACK = "ROLLBACK TO SAVEPOINT sp"
HARMLESS = re.compile(
    r"^(show |SHOW |select @@|SELECT (?!.* INTO )|use `|SET SQL_QUOTE_SHOW_CREATE=|"
    r"SET SESSION character_set_results = |%s$)" % ROLLBACK)

# For each statement that can fail (in the table's name-free form), the
# statements sent behind it before its failure came back: one list for each
# group the statement can be in.  A run shows a start of one of them (the
# server may not have read the rest when a run that ends closes the
# connection).  Every other statement has none sent behind it.
BINARY = "SET SESSION character_set_results = 'binary'"
BACK = "SET SESSION character_set_results = 'utf8'"
CREATE = "show create table `<table>`"
TRIGGERS = "SHOW TRIGGERS LIKE '<table>'"
FIELDS = "show fields from `<table>`"
COLUMNS = ("SELECT `COLUMN_NAME` AS `Field`, `COLUMN_TYPE` AS `Type`, `IS_NULLABLE` AS `Null`, "
           "`COLUMN_KEY` AS `Key`, `COLUMN_DEFAULT` AS `Default`, `EXTRA` AS `Extra`, "
           "`COLUMN_COMMENT` AS `Comment` FROM `INFORMATION_SCHEMA`.`COLUMNS` WHERE "
           "TABLE_SCHEMA = 'few' AND TABLE_NAME = '<table>' ORDER BY ORDINAL_POSITION")
KEYS = "show keys from `<table>`"
STATUS = "show table status like '<table>'"
SENT_BEHIND = {
    # The structure: status and quoting setting; then SHOW CREATE TABLE in
    # binary and the column list (twice for a table whose rows are dumped,
    # none for a view).
    STATUS: [["SET SQL_QUOTE_SHOW_CREATE=1"]],
    # The column-list way: the list (twice for a table whose rows are
    # dumped), the keys and, but for a view, the status for the options.
    COLUMNS: [[COLUMNS, KEYS, STATUS], [COLUMNS, KEYS], [KEYS, STATUS], [KEYS]],
    KEYS: [[STATUS]],
    BINARY: [[CREATE, BACK, FIELDS, FIELDS], [CREATE, BACK, FIELDS], [CREATE, BACK],
             # The triggers: their database, its collation and their list.
             ["use `few`", "select @@collation_database", TRIGGERS]],
    CREATE: [[BACK, FIELDS, FIELDS], [BACK, FIELDS], [BACK]],
    BACK: [[FIELDS, FIELDS], [FIELDS],
           # The end of the triggers, and of the section.
           [ROLLBACK]],
    FIELDS: [[FIELDS]],
    "use `few`": [["select @@collation_database", TRIGGERS]],
    "select @@collation_database": [[TRIGGERS]],
    # Each trigger's definition, and the switch back behind the last.
    "SHOW CREATE TRIGGER `t_ins`": [[BACK, ROLLBACK]],
}


def shape(text):
    """A statement with the names of the few tables taken out."""
    return re.sub(r"plain\\?_01|with\\?_generated|merged|with\\?_trigger|plain\\?_view",
                  "<table>", text)


def failure_cases(log):
    """(statement, occurrence) of every statement of a run, the occurrence
    counted among the statements of the same text."""
    seen = {}
    cases = []
    for record in log:
        if record["command"] != "query":
            continue
        text = record["text"]
        cases.append((text, seen.get(text, 0)))
        seen[text] = seen.get(text, 0) + 1
    return cases


def sent_behind(log, text, occurrence):
    """The statements the server received behind the failing one without
    having to wait for them."""
    queries = [r for r in log if r["command"] in ("query", "init_db")]
    hits = [i for i, r in enumerate(queries) if r.get("text") == text]
    behind = []
    for record in queries[hits[occurrence] + 1:]:
        if record["waited"]:
            break
        behind.append(record["text"])
    return behind


class StatementLogTest(HomeTestCase):
    def test_statements_of_a_many_table_dump_keep_their_text_and_order(self):
        with TestServer(catalog=many_tables_catalog()) as server:
            for name, args in CASES:
                with self.subTest(name):
                    before = len(server.log())
                    result = run_dump(server, args, self.home)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    got = log_text(server.log()[before:])
                    path = os.path.join(EXPECTED_DIR, "statements_%s.txt" % name)
                    if UPDATE:
                        with open(path, "w", encoding="utf-8") as f:
                            f.write(got)
                        continue
                    with open(path, encoding="utf-8") as f:
                        self.assertEqual(got, f.read(), "statement log of %s" % name)

    def test_statements_sent_behind_a_failing_one_are_harmless(self):
        catalog = few_tables_catalog()
        lines = []
        for run, args in FAILURE_RUNS:
            lines += self.check_failures(catalog, run, args)
        for groups in SENT_BEHIND.values():
            for group in groups:
                for statement in group:
                    self.assertRegex(statement, HARMLESS)
        path = os.path.join(EXPECTED_DIR, "statement_failures.txt")
        if UPDATE:
            with open(path, "w", encoding="utf-8") as f:
                f.write("".join(lines))
            return
        with open(path, encoding="utf-8") as f:
            expected = f.read().splitlines(True)
        self.assertEqual(len(lines), len(expected), "the runs of the failures")
        for got, want in zip(lines, expected):
            self.assertEqual(got, want)

    def check_failures(self, catalog, run, args):
        """Fails each statement of a run of args in turn, with and without
        --force; checks what was sent behind it and returns the lines of the
        expected file."""
        with TestServer(catalog=catalog) as server:
            reference = run_dump(server, args, self.home)
            self.assertEqual(reference.returncode, 0, reference.stderr)
            cases = failure_cases(server.log())
        lines = []
        for text, occurrence in cases:
            rule = {"match": "^%s$" % re.escape(text), "flags": "", "skip": occurrence,
                    "times": 1, "error": INJECTED}
            for force in ([], ["--force"]):
                name = "[%s] %s #%d%s" % (run, text, occurrence + 1, " --force" if force else "")
                with self.subTest(name), TestServer(catalog=catalog, rules=[rule]) as server:
                    result = run_dump(server, force + args, self.home)
                    behind = sent_behind(server.log(), text, occurrence)
                    shapes = [shape(b) for b in behind]
                    listed = [group[:len(shapes)] for group in SENT_BEHIND.get(shape(text), [[]])]
                    self.assertIn(shapes, listed, "sent behind %r" % text)
                    for statement in behind:
                        self.assertRegex(statement, HARMLESS)
                    lines.append("%s | status %d | %s | %s\n" % (
                        name.replace("\n", "\\n"), result.returncode,
                        result.stderr.decode("utf-8", "replace").replace("\n", "\\n"),
                        hashlib.sha256(result.stdout).hexdigest()[:16]))
        return lines


if __name__ == "__main__":
    unittest.main()
