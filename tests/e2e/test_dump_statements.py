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

VEXDB_UPDATE_EXPECTED=1 rewrites the expected files (review every changed
line before committing it).
"""
import json
import os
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


if __name__ == "__main__":
    unittest.main()
