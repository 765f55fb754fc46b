"""End-to-end cases of failures while tables are dumped: the connection lost
in the middle of a table's rows, a wrong column count, failing statements
under --force, and a full output device.
"""
import subprocess
import unittest

from dump_cases import Case, DEMO_CATALOG, HomeTestCase, check_case, run_dump
from harness import TestServer

CUSTOMER_SELECT = r"SQL_NO_CACHE \*/ \* FROM `customer`"
FIRST_ROWS = ("INSERT INTO `customer` VALUES (1,'Ana Souza','São Paulo','2024-03-01',1),"
              "(2,'Björn O\\'Neill','Göteborg','2024-07-15',0),(3,'李华','上海',NULL,0);\n")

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
]


class FaultsTest(HomeTestCase):
    def test_fault_cases(self):
        for rule, case in CASES:
            with self.subTest(case.name), TestServer(catalog=DEMO_CATALOG, rules=[rule]) as server:
                check_case(self, server, case, self.home)

    def test_full_device_in_the_rows_ends_with_status_5(self):
        with TestServer(catalog=DEMO_CATALOG) as server, open("/dev/full", "w") as full:
            result = run_dump(server, ["--compact", "library"], self.home, capture_output=False,
                              stdout=full, stderr=subprocess.PIPE)
        self.assertEqual(result.returncode, 5)
        self.assertRegex(result.stderr.decode(), r"^vexdbdump: Got errno 28 on write\n$")


if __name__ == "__main__":
    unittest.main(verbosity=2)
