"""End-to-end cases of tab mode: one ".sql" file of definitions per table
(with header and footer; a view's file holds its placeholder and no
footer), the data file the server writes with SELECT ... INTO OUTFILE in
the format of every FIELDS and LINES option (quoted and 0x forms), and no
file outside the directory for table names holding "/" or "..".
"""
import os
import re
import unittest

from dump_cases import DEMO_CATALOG, HomeTestCase, read_text, run_dump, table
from harness import TestServer

TAB_HEADER_END = ("/*!40103 SET TIME_ZONE='+00:00' */;\n"
                  "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='' */;\n"
                  "/*!40111 SET @OLD_SQL_NOTES=@@SQL_NOTES, SQL_NOTES=0 */;\n")
TAB_FOOTER = ("\n/*!40103 SET TIME_ZONE=@OLD_TIME_ZONE */;\n\n"
              "/*!40101 SET SQL_MODE=@OLD_SQL_MODE */;\n"
              "/*!40101 SET CHARACTER_SET_CLIENT=@OLD_CHARACTER_SET_CLIENT */;\n"
              "/*!40101 SET CHARACTER_SET_RESULTS=@OLD_CHARACTER_SET_RESULTS */;\n"
              "/*!40101 SET COLLATION_CONNECTION=@OLD_COLLATION_CONNECTION */;\n"
              "/*!40111 SET SQL_NOTES=@OLD_SQL_NOTES */;\n\n-- Dump completed\n")

ODD_NAMES = ["../escape", "a/b", "..", "dot.ted"]
ODD_CATALOG = {"databases": [{"name": "odd", "charset": "utf8", "tables": [
    table(name, [{"name": "c", "type": "varchar(10)"}], [["v"]]) for name in ODD_NAMES]}]}


class TabModeTest(HomeTestCase):
    def setUp(self):
        super().setUp()
        self.tab = os.path.join(self.home, "out")
        os.mkdir(self.tab)

    def test_one_sql_file_per_table_and_data_from_the_server(self):
        with TestServer(catalog=DEMO_CATALOG) as server:
            result = run_dump(server, ["--skip-dump-date", "--tab=out", "shop"], self.home)
            sent = server.statements()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, b"")
        self.assertEqual(sorted(os.listdir(self.tab)),
                         ["big_orders.sql", "customer.sql", "customer.txt", "orders.sql",
                          "orders.txt"])
        customer = read_text(os.path.join(self.tab, "customer.sql"))
        self.assertTrue(customer.startswith("-- VexDB dump 10.13"), customer)
        self.assertIn("-- Host: 127.0.0.1    Database: shop\n", customer)
        self.assertIn(TAB_HEADER_END + "\n--\n-- Table structure for table `customer`\n", customer)
        self.assertNotIn("UNIQUE_CHECKS", customer)
        self.assertNotIn("INSERT", customer)
        self.assertTrue(customer.endswith(
            "/*!40101 SET character_set_client = @saved_cs_client */;\n" + TAB_FOOTER), customer)
        # The view pass replaces the placeholder with the view itself.
        view = read_text(os.path.join(self.tab, "big_orders.sql"))
        self.assertIn(TAB_HEADER_END + "\n--\n-- Final view structure for view `big_orders`\n", view)
        self.assertNotIn("CREATE VIEW `big_orders` AS SELECT", view)
        self.assertTrue(view.endswith(
            "/*!50001 SET collation_connection      = @saved_col_connection */;\n" + TAB_FOOTER),
            view)
        orders = read_text(os.path.join(self.tab, "orders.sql"))
        self.assertIn(TAB_FOOTER + "/*!50003 SET @saved_cs_client", orders)
        self.assertTrue(orders.endswith(
            "/*!50003 SET collation_connection  = @saved_col_connection */ ;\n"), orders)
        self.assertEqual(read_text(os.path.join(self.tab, "customer.txt")).splitlines()[1],
                         "2\tBjörn O'Neill\tGöteborg\t2024-07-15\t0")
        outfile = os.path.join(os.path.realpath(self.tab), "customer.txt")
        self.assertIn("SELECT /*!40001 SQL_NO_CACHE */ * INTO OUTFILE '%s' "
                      "/*!50138 CHARACTER SET binary */ FROM `customer`" % outfile, sent)

    def test_fields_and_lines_options(self):
        cases = [
            ("quoted forms",
             ["--fields-terminated-by=,", "--fields-enclosed-by=\"", "--fields-escaped-by=\\",
              "--lines-terminated-by=\\r\\n"],
             " FIELDS TERMINATED BY ',' ENCLOSED BY '\"' ESCAPED BY '\\\\' "
             "LINES TERMINATED BY '\\r\\n' FROM `customer`",
             "\"1\",\"Ana Souza\",\"São Paulo\",\"2024-03-01\",\"1\"\r\n"),
            ("0x forms and optional enclosure",
             ["--fields-terminated-by=0x7c", "--fields-optionally-enclosed-by='",
              "--lines-terminated-by=0x0a"],
             " FIELDS TERMINATED BY 0x7c OPTIONALLY ENCLOSED BY '''' "
             "LINES TERMINATED BY 0x0a FROM `customer`",
             "1|'Ana Souza'|'São Paulo'|'2024-03-01'|1\n"),
            ("a quote after an escaped backslash, a trailing backslash",
             ["--fields-terminated-by=\\\\'", "--lines-terminated-by=x\\"],
             " FIELDS TERMINATED BY '\\\\''' LINES TERMINATED BY 'x\\\\' FROM `customer`", None),
        ]
        for name, options, clause, first_line in cases:
            with self.subTest(name), TestServer(catalog=DEMO_CATALOG) as server:
                for leftover in os.listdir(self.tab):
                    os.unlink(os.path.join(self.tab, leftover))
                result = run_dump(server, options + ["--tab=" + self.tab, "shop", "customer"],
                                  self.home)
                sent = server.statements()
                self.assertEqual(result.returncode, 0, result.stderr)
                selects = [s for s in sent if "INTO OUTFILE" in s]
                self.assertEqual(len(selects), 1, sent)
                self.assertTrue(selects[0].endswith(clause), selects[0])
                if first_line:
                    with open(os.path.join(self.tab, "customer.txt"), encoding="utf-8",
                              newline="") as f:
                        self.assertTrue(f.read().startswith(first_line))

    def test_table_names_never_leave_the_directory(self):
        with TestServer(catalog=ODD_CATALOG) as server:
            result = run_dump(server, ["--tab=" + self.tab, "odd"], self.home)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(sorted(os.listdir(self.home)), ["out"])
        names = sorted(os.listdir(self.tab))
        self.assertEqual(names, sorted(
            ["@002e@002e@002fescape.sql", "@002e@002e@002fescape.txt", "a@002fb.sql",
             "a@002fb.txt", "@002e@002e.sql", "@002e@002e.txt", "dot@002eted.sql",
             "dot@002eted.txt"]))
        for name in names:
            self.assertFalse(os.path.islink(os.path.join(self.tab, name)))
        self.assertIn("-- Table structure for table `../escape`",
                      read_text(os.path.join(self.tab, "@002e@002e@002fescape.sql")))

    def test_missing_directory_is_reported_once_per_table(self):
        missing = os.path.join(self.home, "nodir")
        message = ("vexdbdump: Can't create/write to file '%s/%%s.sql' "
                   "(Errcode: 2 - No such file or directory)\n" % missing)
        cases = [
            ("the run ends at the first table", [], ["shop", "customer"], ["customer"]),
            ("without triggers", ["--skip-triggers"], ["shop", "customer"], ["customer"]),
            ("forced on to every table", ["--force"], ["shop"],
             ["big_orders", "customer", "orders"]),
        ]
        for name, options, selection, tables in cases:
            with self.subTest(name), TestServer(catalog=DEMO_CATALOG) as server:
                result = run_dump(server, options + ["--tab=" + missing] + selection,
                                  self.home)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertEqual(result.stdout, b"")
                self.assertEqual(result.stderr.decode(),
                                 "".join(message % table for table in tables))

    def test_compatible_mode_in_tab_mode(self):
        with TestServer(catalog=DEMO_CATALOG) as server:
            result = run_dump(server, ["--compatible=ansi", "--tab=out", "shop", "customer"],
                              self.home)
            sent = server.statements()
        self.assertEqual(result.returncode, 0, result.stderr)
        sql = read_text(os.path.join(self.tab, "customer.sql"))
        self.assertIn("SQL_MODE=',ANSI' */;\n", sql)
        # --compatible made the connection character set latin1: the data
        # file is written in it.
        self.assertTrue(any(re.search(r" /\*!50138 CHARACTER SET latin1 \*/ FROM \"customer\"$", s)
                            for s in sent), sent)


if __name__ == "__main__":
    unittest.main(verbosity=2)
