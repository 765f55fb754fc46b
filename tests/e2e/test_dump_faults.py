"""End-to-end cases of failures while tables are dumped: the connection lost
in the middle of a table's rows (also to one worker of --parallel), a wrong
column count, failing statements under --force, and a full output device.
"""
import os
import resource
import subprocess
import unittest

from dump_cases import (PROGRAM, Case, DEMO_CATALOG, HomeTestCase, check_case, check_cases,
                        command, environment, is_sanitized, run_dump, table)
from harness import TestServer

CUSTOMER_SELECT = r"SQL_NO_CACHE \*/ \* FROM `customer`"
FIRST_ROWS = ("INSERT INTO `customer` VALUES (1,'Ana Souza','São Paulo','2024-03-01',1),"
              "(2,'Björn O\\'Neill','Göteborg','2024-07-15',0),(3,'李华','上海',NULL,0);\n")

# The columns of a table status row.
TABLE_STATUS_COLUMNS = ["Name", "Engine", "Version", "Row_format", "Rows", "Avg_row_length",
                        "Data_length", "Max_data_length", "Index_length", "Data_free",
                        "Auto_increment", "Create_time", "Update_time", "Check_time",
                        "Collation", "Checksum", "Create_options", "Comment"]

# Each case gets a server of its own: its rules.
CASES = [
    # The answer: the column count, five column definitions, then rows;
    # the server closes the connection after the third row.
    ({"match": CUSTOMER_SELECT, "disconnect_after_packets": 9},
     Case("connection lost in the rows: status 3, the rows written stay",
          ["shop", "customer"], status=3,
          out=["/*!40000 ALTER TABLE `customer` DISABLE KEYS */;\n" + FIRST_ROWS],
          not_out=["ENABLE KEYS", "UNLOCK TABLES", "-- Dump completed"],
          err=["vexdbdump: Error 2013: ", " when dumping table `customer` at row: 3\n"])),
    ({"match": CUSTOMER_SELECT, "result": {"columns": ["id"], "rows": [[1]]}},
     Case("a column count other than the structure's", ["shop", "customer"], status=3,
          err=["vexdbdump: Error in field count for table: `customer` !  Aborting.\n"],
          not_out=["LOCK TABLES `customer` WRITE", "-- Dump completed"])),
    ({"match": CUSTOMER_SELECT, "error": {"code": 1317, "message": "interrupted"}},
     Case("a failed SELECT under --force is reported twice, the rest is dumped",
          ["--force", "shop"], status=2,
          err=["Couldn't execute 'SELECT /*!40001 SQL_NO_CACHE */ * FROM `customer`': "
               "interrupted (1317)", "Got error: 1317: interrupted when retrieving data from server"],
          out=["INSERT INTO `orders`", "-- Dump completed"], not_out=["INSERT INTO `customer`"])),
    ({"match": "show create table `customer`", "error": {"code": 1146, "message": "gone"}},
     Case("a failed structure under --force skips the table's rows", ["--force", "shop"], status=2,
          err=["Couldn't execute 'show create table `customer`': gone (1146)"],
          out=["INSERT INTO `orders`", "-- Dump completed"],
          not_out=["table `customer`", "INSERT INTO `customer`"],
          statements=["SET SESSION character_set_results = 'utf8'"],
          not_statements=["SELECT /*!40001 SQL_NO_CACHE */ * FROM `customer`"])),
    ({"match": "show table status like 'customer'", "error": {"code": 1064, "message": "old"}},
     Case("a parse error of the engine check is an error line, the table still dumped",
          ["--force", "shop", "customer"], status=2,
          err=["Error: Couldn't read status information for table customer (old)"],
          out=["INSERT INTO `customer`"])),
    # Metadata of the wrong shape is a server error that names the
    # statement, never a crash, a lost table or a table taken for a view.
    ({"match": "^show fields from `customer`$", "result": {"columns": ["Field"],
                                                           "rows": [["id"]]}},
     Case("a column list of one column: reported, not read past its row", ["shop"], status=2,
          err=["vexdbdump: Unexpected result of 'show fields from `customer`': 1 columns where "
               "at least 6 are needed\n"],
          not_out=["INSERT INTO `customer`", "-- Dump completed"])),
    ({"match": "^show fields from `customer`$", "result": {"columns": ["Field"],
                                                           "rows": [["id"]]}},
     Case("the same under --force: the table skipped, the others dumped", ["--force", "shop"],
          status=2, err=["Unexpected result of 'show fields from `customer`'"],
          out=["INSERT INTO `orders`", "-- Dump completed"],
          not_out=["INSERT INTO `customer`"])),
    ({"match": "^SET SESSION character_set_results = 'binary'$", "times": 1,
      "error": {"code": 1231, "message": "refused"}},
     Case("a refused switch to binary results: reported, never a silent skip", ["shop"],
          status=2,
          err=["vexdbdump: Couldn't execute 'SET SESSION character_set_results = 'binary'': "
               "refused (1231)\n"],
          not_out=["-- Dump completed"])),
    ({"match": "^SET SESSION character_set_results = 'binary'$", "times": 1,
      "malformed": "short_error"},
     Case("a malformed reply to the switch: reported with the library's text", ["shop"],
          status=2, err=["vexdbdump: Couldn't execute 'SET SESSION character_set_results = "
                         "'binary'': "],
          not_out=["-- Dump completed"])),
    ({"match": "^show fields from `customer`$",
      "result": {"columns": ["Field", "Type", "Null", "Key", "Default", "Extra", "Comment"],
                 "rows": []}},
     Case("a column list without a column: reported, the rows never left out silently",
          ["--force", "shop"], status=2,
          err=["vexdbdump: Unexpected result of 'show fields from `customer`': no column\n"],
          out=["INSERT INTO `orders`", "-- Dump completed"],
          not_out=["INSERT INTO `customer`"])),
    ({"match": "^show table status like 'customer'$", "result": {"columns": ["Name"],
                                                                 "rows": [["customer"]]}},
     Case("a table status of one column: reported, never taken for a view", ["shop"], status=2,
          err=["vexdbdump: Unexpected result of 'show table status like 'customer'': 1 columns "
               "where at least 2 are needed\n"],
          not_out=["view `customer`"])),
    ({"match": "^show table status like 'customer'$", "result": {"columns": ["Name"],
                                                                 "rows": [["customer"]]}},
     Case("the same under --force: the table still dumped as a table", ["--force", "shop"],
          status=2, out=["-- Table structure for table `customer`", "INSERT INTO `customer`"],
          not_out=["view `customer`"])),
    ({"match": "^show table status like 'customer'$",
      "result": {"columns": ["Name", "Engine", "Version"], "rows": [["customer", None, "10"]]}},
     Case("a table status without an engine: the definition shows a table, dumped with its rows",
          ["shop", "customer"], out=["-- Table structure for table `customer`",
                                     "INSERT INTO `customer`"],
          not_out=["view `customer`"])),
    ({"match": "^show table status like 'customer'$",
      "result": {"columns": TABLE_STATUS_COLUMNS,
                 "rows": [["customer"] + [None] * 16 + ["Incorrect information in file"]]}},
     Case("no engine, and a comment that is not a view's: in XML too the rows are dumped",
          ["--xml", "shop", "customer"],
          out=['<table_structure name="customer">', '<table_data name="customer">',
               '<field name="name">Ana Souza</field>'])),
    ({"match": "^show create table `customer`$", "result": {"columns": ["Table", "Create Table"],
                                                            "rows": [["customer", None]]}},
     Case("a NULL CREATE TABLE text: reported with the column's name", ["--force", "shop"],
          status=2,
          err=["Unexpected result of 'show create table `customer`': column 2 (Create Table) "
               "is NULL"],
          out=["INSERT INTO `orders`"], not_out=["INSERT INTO `customer`"])),
    ({"match": "^show create table `customer`$", "result": {"columns": ["Table", "Create Table"],
                                                            "rows": []}},
     Case("no CREATE TABLE row: reported, the table not dumped silently without it",
          ["--force", "shop"], status=2,
          err=["Unexpected result of 'show create table `customer`': no row"],
          not_out=["INSERT INTO `customer`"])),
    ({"match": "^show tables$", "error": {"code": 1045, "message": "denied"}},
     Case("a failed table listing: reported, never an empty database", ["--force", "shop"],
          status=2, err=["Couldn't execute 'show tables': denied (1045)"])),
    ({"match": "^select @@collation_database$", "result": {"columns": ["c"], "rows": []}},
     Case("no database collation: the routines are not lost without a word",
          ["--routines", "--skip-triggers", "shop"], status=2,
          err=["Unexpected result of 'select @@collation_database': not exactly one row"])),
    ({"match": "^SHOW CREATE FUNCTION `with_tax`$",
      "result": {"columns": ["Function", "sql_mode", "Create Function", "character_set_client",
                             "collation_connection", "Database Collation"],
                 "rows": [["with_tax", "", "", "utf8", "utf8_general_ci", "utf8_general_ci"]]}},
     Case("an empty routine text: reported, never a routine left out without a word",
          ["--force", "--routines", "shop"], status=2,
          err=["vexdbdump: Unexpected result of 'SHOW CREATE FUNCTION `with_tax`': column 3 "
               "(Create Function) is empty\n"],
          out=["PROCEDURE `add_order`", "-- Dump completed"], not_out=["FUNCTION `with_tax`"])),
    ({"match": "^SHOW CREATE EVENT `purge_old_orders`$",
      "result": {"columns": ["Event", "sql_mode", "time_zone", "Create Event",
                             "character_set_client", "collation_connection",
                             "Database Collation"],
                 "rows": [["purge_old_orders", "", "SYSTEM", "", "utf8", "utf8_general_ci",
                           "utf8_general_ci"]]}},
     Case("an empty event text: reported, the routines still follow",
          ["--force", "--events", "--routines", "shop"], status=2,
          err=["vexdbdump: Unexpected result of 'SHOW CREATE EVENT `purge_old_orders`': column 4 "
               "(Create Event) is empty\n"],
          out=["FUNCTION `with_tax`", "-- Dump completed"], not_out=["EVENT `purge_old_orders`"])),
    ({"match": "^SHOW TRIGGERS LIKE 'customer'$", "result": {"columns": ["Trigger"],
                                                             "rows": [["t1"]]}},
     Case("a trigger list too narrow for its columns: reported", ["shop"], status=2,
          err=["Unexpected result of 'SHOW TRIGGERS LIKE 'customer'': 1 columns where at "
               "least 7 are needed"])),
]


# Three tables of one column: `a` comes first in the dump and, the
# smallest, is handed out last under --parallel, so the worker whose
# connection is lost in its rows has no table left to take.
def sized_table(name, data_length):
    sized = table(name, [{"name": "id", "type": "int(11)"}], [[1], [2], [3], [4]])
    sized["data_length"] = data_length
    return sized


LOST_WORKER_CATALOG = {"databases": [{"name": "d", "charset": "utf8", "tables": [
    sized_table("a", 1), sized_table("b", 1000), sized_table("c", 1000)]}]}
# The column count, its definition, then two rows.
LOST_IN_A = [{"match": r"SQL_NO_CACHE \*/ \* FROM `a`", "disconnect_after_packets": 4}]
ROWS_OF_A = "INSERT INTO `a` VALUES (1),(2);\n"
# Under --force the serial dump's one connection is gone after `a`, so the
# tables after it fail; with workers the others still dump theirs.
LOST_WORKER_CASES = [
    Case("connection lost under --force: the tables after it fail on the same connection",
         ["--force", "d"], status=3, out=[ROWS_OF_A, "-- Dump completed"],
         not_out=["INSERT INTO `b`", "INSERT INTO `c`"],
         err=[" when dumping table `a` at row: 2\n",
              "Couldn't execute 'show table status like 'b'': VexDB server has gone away (2006)"]),
    Case("a worker's connection lost under --force: the other workers dump their tables",
         ["--parallel=2", "--single-transaction", "--force", "d"], status=3,
         out=[ROWS_OF_A, "INSERT INTO `b` VALUES (1),(2),(3),(4);\n",
              "INSERT INTO `c` VALUES (1),(2),(3),(4);\n", "-- Dump completed"],
         err=[" when dumping table `a` at row: 2\n"]),
]

# A 100 MB value in a table of one column.
BIG_VALUE_BYTES = 100 * 1024 * 1024
BIG_CATALOG = {"databases": [{"name": "big", "charset": "utf8mb4", "collation":
                              "utf8mb4_general_ci",
                              "tables": [table("t", [{"name": "b", "type": "longtext"}], [])]}]}


def memory_limited(program):
    """Environment additions and a pre-exec hook under which the program
    cannot get memory for a 100 MB packet.  A sanitizer build reserves far
    more address space than any limit could leave, so there the sanitizer's
    own allocator refuses large requests instead."""
    if is_sanitized(program):
        options = os.environ.get("ASAN_OPTIONS", "")
        return {"ASAN_OPTIONS": options + ":allocator_may_return_null=1:"
                                          "max_allocation_size_mb=64"}, None
    limit = 96 * 1024 * 1024 + 64 * 1024 * 1024
    return {}, lambda: resource.setrlimit(resource.RLIMIT_AS, (limit, limit))


class FaultsTest(HomeTestCase):
    def test_fault_cases(self):
        for rule, case in CASES:
            with self.subTest(case.name), TestServer(catalog=DEMO_CATALOG, rules=[rule]) as server:
                check_case(self, server, case, self.home)

    def test_a_connection_lost_under_force(self):
        check_cases(self, LOST_WORKER_CATALOG, LOST_WORKER_CASES, self.home, LOST_IN_A)

    def test_no_memory_for_a_row_says_out_of_memory(self):
        rule = {"match": r"SQL_NO_CACHE \*/ \* FROM `t`",
                "result": {"columns": ["b"], "rows": [["x" * BIG_VALUE_BYTES]]}}
        extra, preexec = memory_limited(PROGRAM)
        # Whichever layer runs out (the packet read row by row, or the whole
        # result stored), the message names the client's out of memory.
        cases = [
            ("a row read from the connection", ["--quick"], 3,
             "vexdbdump: Error 2008: VexDB client ran out of memory when dumping table `t` at "
             "row: 0\n"),
            ("the result stored whole", ["--skip-quick"], 2,
             "vexdbdump: Got error: 2008: VexDB client ran out of memory when retrieving data "
             "from server\n"),
        ]
        with TestServer(catalog=BIG_CATALOG, rules=[rule]) as server:
            for name, options, status, message in cases:
                with self.subTest(name):
                    result = subprocess.run(
                        command(server, ["--max_allowed_packet=1G"] + options + ["big", "t"]),
                        cwd=self.home, env=environment(self.home, extra), capture_output=True,
                        timeout=120, preexec_fn=preexec)
                    err = result.stderr.decode("utf-8", "replace")
                    self.assertEqual(result.returncode, status, err)
                    self.assertIn(message, err)
                    self.assertNotIn("Lost connection", err)

    def test_messages_keep_their_place_among_the_output(self):
        # Standard output and standard error the same pipe: the output is
        # written in large writes, yet a message follows all the output
        # before it and comes before the output after it.
        rule = {"match": CUSTOMER_SELECT, "error": {"code": 1317, "message": "interrupted"}}
        with TestServer(catalog=DEMO_CATALOG, rules=[rule]) as server:
            result = run_dump(server, ["--force", "shop"], self.home, capture_output=False,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        text = result.stdout.decode()
        self.assertEqual(result.returncode, 2, text)
        before = text.index("-- Dumping data for table `customer`")
        message = text.index("vexdbdump: Couldn't execute 'SELECT /*!40001 SQL_NO_CACHE */ * "
                             "FROM `customer`'")
        second = text.index("vexdbdump: Got error: 1317: interrupted")
        after = text.index("-- Table structure for table `orders`")
        self.assertLess(before, message)
        self.assertLess(message, second)
        self.assertLess(second, after)

    def test_full_device_in_the_rows_ends_with_status_5(self):
        with TestServer(catalog=DEMO_CATALOG) as server, open("/dev/full", "w") as full:
            result = run_dump(server, ["--compact", "library"], self.home, capture_output=False,
                              stdout=full, stderr=subprocess.PIPE)
        self.assertEqual(result.returncode, 5)
        self.assertRegex(result.stderr.decode(), r"^vexdbdump: Got errno 28 on write\n$")


if __name__ == "__main__":
    unittest.main(verbosity=2)
