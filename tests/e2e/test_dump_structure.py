"""End-to-end cases of table structure: the CREATE TABLE built from the
column and key lists when the server refuses the quoting setting, the
table-option modes of --skip-create-options, views (their placeholder,
a view the server cannot read, the warning for 1000 columns), the ORDER BY
list of --order-by-primary, the old compatible modes, and a table with more
columns than can be dumped.
"""
import re
import unittest

from dump_cases import Case, DEMO_CATALOG, HomeTestCase, check_case, check_cases, table
from harness import TestServer


def columns(prefix, count):
    return [{"name": "%s%d" % (prefix, i), "type": "int(11)"} for i in range(1, count + 1)]


def view(name, count):
    return {"name": name, "definition": "select 1 AS `c1`", "columns":
            ["c%d" % i for i in range(1, count + 1)]}


CATALOG = {"databases": [{"name": "s", "charset": "utf8", "tables": [
    table("nokey", [{"name": "x", "type": "int(11)"}], [[2], [1]]),
    table("pk2", [{"name": "a", "type": "int(11)", "nullable": False},
                  {"name": "b", "type": "int(11)", "nullable": False},
                  {"name": "c", "type": "int(11)"}], [[1, 2, 3]],
          keys=[{"name": "PRIMARY", "kind": "PRIMARY", "columns": ["a", "b"]}]),
    table("uniq", [{"name": "u", "type": "int(11)", "nullable": False},
                   {"name": "v", "type": "int(11)"}], [[1, 2]],
          keys=[{"name": "u_key", "kind": "UNIQUE", "columns": ["u", "v"]}]),
    table("wide", columns("w", 4001), [list(range(4001))]),
    table("zlast", [{"name": "z", "type": "int(11)"}], [[9]]),
], "views": [view("v0999", 999), view("v1000", 1000)]}]}

REFUSE_QUOTING = [{"match": "SET SQL_QUOTE_SHOW_CREATE",
                   "error": {"code": 1193, "message": "Unknown system variable"}}]
CUSTOMER_FROM_COLUMNS = (
    "DROP TABLE IF EXISTS `customer`;\n"
    "CREATE TABLE `customer` (\n"
    "  `id` int(11) NOT NULL auto_increment,\n"
    "  `name` varchar(80) NOT NULL,\n"
    "  `city` varchar(60),\n"
    "  `joined` date,\n"
    "  `vip` tinyint(1) DEFAULT '0' NOT NULL,\n"
    "  PRIMARY KEY (`id`),\n"
    "  KEY `by_city` (`city` (10))\n"
    ")/*! engine=VexStore comment='people who buy things' */;\n")
VIEW_WARNING = "Creating a stand-in table for view %s may fail when replaying"

DEMO_CASES = [
    (REFUSE_QUOTING, Case(
        "refused quoting setting: CREATE TABLE from the column and key lists",
        ["--force", "--verbose", "shop", "customer"], status=2, out=[CUSTOMER_FROM_COLUMNS],
        err=["vexdbdump: Warning: Can't set SQL_QUOTE_SHOW_CREATE option "
             "(Unknown system variable)"],
        statements=[re.compile(r"FROM `INFORMATION_SCHEMA`.`COLUMNS` WHERE TABLE_SCHEMA = 'shop' "
                               r"AND TABLE_NAME = 'customer' ORDER BY ORDINAL_POSITION$"),
                    "show keys from `customer`", "show table status like 'customer'"],
        not_statements=["show create table `customer`"])),
    (REFUSE_QUOTING, Case(
        "--allow-keywords names columns after their table in that form",
        ["--force", "--allow-keywords", "--skip-create-options", "shop", "customer"], status=2,
        out=["CREATE TABLE `customer` (\n  `customer`.`id` int(11) NOT NULL auto_increment,\n",
             "  KEY `by_city` (`city` (10))\n);\n"], not_out=["engine="])),
    (REFUSE_QUOTING, Case(
        "the generated column makes the INSERT name its columns in that form too",
        ["--force", "--compact", "shop", "orders"], status=2,
        out=["\nINSERT INTO `orders` (`id`, `customer_id`, `quantity`, `unit_price`, `placed`, "
             "`note`) VALUES (101,"], not_out=["`total`"])),
    ([], Case(
        "--skip-create-options asks for the option-free SQL modes before each table",
        ["--skip-create-options", "shop", "customer", "orders"],
        statements=["SET SQL_QUOTE_SHOW_CREATE=1/*!40102 ,SQL_MODE=concat(@@sql_mode, _utf8 "
                    "',NO_KEY_OPTIONS,NO_TABLE_OPTIONS,NO_FIELD_OPTIONS') */"])),
    ([{"match": "SHOW FIELDS FROM `big_orders`", "error": {"code": 1356, "message": "invalid"}}],
     Case("a view the server cannot read, under --force", ["--force", "shop"], status=2,
          out=["DROP TABLE IF EXISTS `big_orders`;\n\n-- failed on view `big_orders`: CREATE "
               "ALGORITHM=UNDEFINED DEFINER=`root`@`localhost` SQL SECURITY DEFINER VIEW "
               "`big_orders` AS select `o`.`id` AS `id`,"],
          err=["Couldn't execute 'SHOW FIELDS FROM `big_orders`': invalid (1356)"],
          not_out=["CREATE VIEW `big_orders` AS SELECT"])),
    # The CREATE text shown in that comment stays inside it, whatever
    # newlines it holds.
    ([{"match": "SHOW FIELDS FROM `big_orders`", "error": {"code": 1356, "message": "invalid"}},
      {"match": "show create table `big_orders`", "result": {
          "columns": ["View", "Create View"],
          "rows": [["big_orders", "CREATE VIEW `big_orders` AS select 1\nDROP DATABASE shop"]]}}],
     Case("a view's CREATE text in the failure comment cannot leave it", ["--force", "shop"],
          status=2, out=["\n-- failed on view `big_orders`: CREATE VIEW `big_orders` AS select 1\n"
                         "-- DROP DATABASE shop\n\n"])),
    ([], Case("--xml: the structure from the column and key lists, rows as elements",
              ["--xml", "--hex-blob", "library"],
              out=['<database name="library">\n\t<table_structure name="book">\n'
                   '\t\t<field Field="isbn" Type="char(13)" Null="NO" Key="PRI" Extra="" '
                   'Comment="" />\n',
                   '\t\t<key Table="book" Non_unique="0" Key_name="PRIMARY" Seq_in_index="1" '
                   'Column_name="isbn" ',
                   '\t</table_structure>\n\t<table_data name="book">\n\t<row>\n'
                   '\t\t<field name="isbn">9780140449136</field>\n',
                   '\t\t<field name="cover" xsi:type="xs:hexBinary">89504E470D0A1A0A0000</field>\n',
                   '\t\t<field name="cover" xsi:nil="true" />\n',
                   '\t\t<field name="cover"></field>\n',
                   '\t</row>\n\t</table_data>\n</database>\n</vexdbdump>\n'],
              not_out=["INSERT", "CREATE TABLE", "--"],
              not_statements=["SET SQL_QUOTE_SHOW_CREATE=1"])),
    ([], Case("--compatible=vexdb40: no character-set lines, no result switching",
              ["--compatible=vexdb40", "shop", "customer"],
              out=[") ENGINE=VexStore AUTO_INCREMENT=5 DEFAULT CHARSET=utf8 COMMENT='people who "
                   "buy things';\n\n--\n-- Dumping data"],
              not_out=["@saved_cs_client", "SET NAMES"],
              statements=["/*!40100 SET @@SQL_MODE='VEXDB40' */"],
              not_statements=["SET SESSION character_set_results"])),
]

CASES = [
    Case("--order-by-primary: a two-column primary key in key order",
         ["--order-by-primary", "s", "pk2"], out=["-- ORDER BY:  `a`,`b`\n"],
         statements=["SELECT /*!40001 SQL_NO_CACHE */ * FROM `pk2` ORDER BY `a`,`b`"]),
    Case("--order-by-primary: a first unique key", ["--order-by-primary", "s", "uniq"],
         statements=["SELECT /*!40001 SQL_NO_CACHE */ * FROM `uniq` ORDER BY `u`,`v`"]),
    Case("--order-by-primary: no unique key, no ORDER BY", ["--order-by-primary", "s", "nokey"],
         not_out=["ORDER BY"], statements=["SELECT /*!40001 SQL_NO_CACHE */ * FROM `nokey`"]),
    Case("a view of 999 columns gets no warning", ["s", "v0999"],
         out=["CREATE VIEW `v0999` AS SELECT \n 1 AS `c1`,\n 1 AS `c2`,", " 1 AS `c999`*/;\n"],
         not_out=["Warning"]),
    Case("a view of 1000 columns gets the warning", ["s", "v1000"],
         err=["-- Warning: " + VIEW_WARNING % "v1000"]),
    Case("more columns than can be dumped: status 3, the rest under --force",
         ["--force", "s", "wide", "zlast"], status=3,
         err=["Table `wide` has 4001 columns, more than 4000: it cannot be dumped"],
         out=["INSERT INTO `zlast` VALUES (9);"], not_out=["INSERT INTO `wide`"]),
]


class StructureTest(HomeTestCase):
    def test_demo_catalog_cases(self):
        for rules, case in DEMO_CASES:
            with self.subTest(case.name), TestServer(catalog=DEMO_CATALOG, rules=rules) as server:
                check_case(self, server, case, self.home)

    def test_structure_cases(self):
        check_cases(self, CATALOG, CASES, self.home)


if __name__ == "__main__":
    unittest.main(verbosity=2)
