"""End-to-end cases of dumping tables: the demo catalog under default
options and under every option that changes the shape of the script,
compared with expected scripts in expected/ (reviewed line by line), with
the statements each run sends to the server.

One server serves the whole table; each case reads the statements of its
own run from the server's log.
"""
import re
import unittest

from dump_cases import DEMO_CATALOG, Case, HomeTestCase, check_cases

# What a dump of shop sends, in order: session set-up, the GTID mode, the
# logfile groups and tablespaces used by shop, the zebinfo check,
# the table listing and its lock, then per table the engine check, the
# quoting setting, SHOW CREATE TABLE in the binary result character set
# (for the view, its placeholder's column list), the column list (twice
# when a generated column may need it), the SELECT of the rows and the
# table's triggers; after the unlock, the view pass over the same listing.


def trigger_statements(table, *triggers):
    return ["SET SESSION character_set_results = 'binary'", "use `shop`",
            "select @@collation_database", "SHOW TRIGGERS LIKE '%s'" % table] + \
        ["SHOW CREATE TRIGGER `%s`" % t for t in triggers] + \
        ["SET SESSION character_set_results = 'utf8'"]


def view_pass_statements(table, metadata=False):
    return ["SET SESSION character_set_results = 'binary'", "SHOW CREATE TABLE `%s`" % table] + \
        (["SELECT CHECK_OPTION, DEFINER, SECURITY_TYPE, CHARACTER_SET_CLIENT, "
          "COLLATION_CONNECTION FROM information_schema.views WHERE table_name = '%s' AND "
          "table_schema = 'shop'" % table] if metadata else []) + \
        ["SET SESSION character_set_results = 'utf8'"]


SHOP_LOCK = ("LOCK TABLES `big_orders` READ /*!32311 LOCAL */,`customer` READ /*!32311 LOCAL */,"
             "`orders` READ /*!32311 LOCAL */")
SHOP_STATEMENTS = [
    "/*!40100 SET @@SQL_MODE='' */",
    "/*!40103 SET TIME_ZONE='+00:00' */",
    "SHOW VARIABLES LIKE 'gtid\\_mode'",
    "SELECT LOGFILE_GROUP_NAME, FILE_NAME, TOTAL_EXTENTS, INITIAL_SIZE, ENGINE, EXTRA FROM "
    "INFORMATION_SCHEMA.FILES WHERE FILE_TYPE = 'UNDO LOG' AND FILE_NAME IS NOT NULL AND "
    "LOGFILE_GROUP_NAME IS NOT NULL AND LOGFILE_GROUP_NAME IN (SELECT DISTINCT "
    "LOGFILE_GROUP_NAME FROM INFORMATION_SCHEMA.FILES WHERE FILE_TYPE = 'DATAFILE' AND "
    "TABLESPACE_NAME IN (SELECT DISTINCT TABLESPACE_NAME FROM INFORMATION_SCHEMA.PARTITIONS "
    "WHERE TABLE_SCHEMA IN ('shop'))) GROUP BY LOGFILE_GROUP_NAME, FILE_NAME, ENGINE, "
    "TOTAL_EXTENTS, INITIAL_SIZE ORDER BY LOGFILE_GROUP_NAME",
    "SELECT DISTINCT TABLESPACE_NAME, FILE_NAME, LOGFILE_GROUP_NAME, EXTENT_SIZE, INITIAL_SIZE, "
    "ENGINE FROM INFORMATION_SCHEMA.FILES WHERE FILE_TYPE = 'DATAFILE' AND TABLESPACE_NAME IN "
    "(SELECT DISTINCT TABLESPACE_NAME FROM INFORMATION_SCHEMA.PARTITIONS WHERE TABLE_SCHEMA IN "
    "('shop')) ORDER BY TABLESPACE_NAME, LOGFILE_GROUP_NAME",
    "SHOW VARIABLES LIKE 'zebinfo\\_version'",
    "show tables",
    SHOP_LOCK,
    "show table status like 'big\\_orders'",
    "SET SQL_QUOTE_SHOW_CREATE=1",
    "SET SESSION character_set_results = 'binary'",
    "show create table `big_orders`",
    "SET SESSION character_set_results = 'utf8'",
    "SET SESSION character_set_results = 'binary'",
    "SHOW FIELDS FROM `big_orders`",
    "SET SESSION character_set_results = 'utf8'",
    *trigger_statements("big\\_orders"),
    "show table status like 'customer'",
    "SET SQL_QUOTE_SHOW_CREATE=1",
    "SET SESSION character_set_results = 'binary'",
    "show create table `customer`",
    "SET SESSION character_set_results = 'utf8'",
    "show fields from `customer`",
    "show fields from `customer`",
    "SELECT /*!40001 SQL_NO_CACHE */ * FROM `customer`",
    *trigger_statements("customer"),
    "show table status like 'orders'",
    "SET SQL_QUOTE_SHOW_CREATE=1",
    "SET SESSION character_set_results = 'binary'",
    "show create table `orders`",
    "SET SESSION character_set_results = 'utf8'",
    "show fields from `orders`",
    "show fields from `orders`",
    "SELECT /*!40001 SQL_NO_CACHE */ * FROM `orders`",
    *trigger_statements("orders", "orders_default_note"),
    "UNLOCK TABLES",
    "show tables",
    SHOP_LOCK,
    *view_pass_statements("big_orders", metadata=True),
    *view_pass_statements("customer"),
    *view_pass_statements("orders"),
    "UNLOCK TABLES",
]

CASES = [
    Case("default options, shop", ["shop"], expected="default_shop.sql",
         exact_statements=SHOP_STATEMENTS),
    Case("default options, library (binary and multi-byte values)", ["library"],
         expected="default_library.sql"),
    Case("default options, metrics (numbers, bits, an empty table)", ["metrics"],
         expected="default_metrics.sql"),
    Case("--compact", ["--compact", "shop"], expected="compact_shop.sql"),
    Case("--skip-extended-insert", ["--skip-extended-insert", "shop"],
         expected="skip_extended_insert_shop.sql"),
    Case("--complete-insert", ["--complete-insert", "shop"], expected="complete_insert_shop.sql"),
    Case("--no-data", ["--no-data", "shop"], expected="no_data_shop.sql",
         not_statements=["SELECT /*!40001"]),
    Case("--no-create-info", ["--no-create-info", "shop"], expected="no_create_info_shop.sql",
         statements=["show fields from `customer`"], not_statements=["show create table"]),
    Case("--databases", ["--databases", "shop", "metrics"], expected="databases_shop_metrics.sql",
         statements=["SHOW CREATE DATABASE IF NOT EXISTS `shop`",
                     "SHOW CREATE DATABASE IF NOT EXISTS `metrics`"]),
    Case("--all-databases", ["--all-databases"], expected="all_databases.sql",
         statements=["SHOW DATABASES"],
         # (the tablespace queries read INFORMATION_SCHEMA.FILES and PARTITIONS,
         # the view pass the metadata of views)
         not_statements=[re.compile(r"information_schema(?!\.(FILES|PARTITIONS|views)\b)",
                                    re.I)]),
    Case("--compatible=ansi", ["--compatible=ansi", "shop"], expected="compatible_ansi_shop.sql",
         statements=['show create table "customer"']),
    Case("--skip-quote-names", ["--skip-quote-names", "shop"],
         expected="skip_quote_names_shop.sql",
         statements=["SET SQL_QUOTE_SHOW_CREATE=0", "SELECT /*!40001 SQL_NO_CACHE */ * FROM "
                     "`customer`"]),
    Case("--insert-ignore", ["--insert-ignore", "shop"], expected="insert_ignore_shop.sql"),
    Case("--replace", ["--replace", "shop"], expected="replace_shop.sql"),
    Case("--hex-blob", ["--hex-blob", "library"], expected="hex_blob_library.sql"),
    Case("--where", ["--where=id > 2", "shop"], expected="where_shop.sql",
         statements=["SELECT /*!40001 SQL_NO_CACHE */ * FROM `customer` WHERE id > 2"]),
    Case("--order-by-primary", ["--order-by-primary", "metrics"],
         expected="order_by_primary_metrics.sql",
         statements=["SHOW KEYS FROM `reading`",
                     "SELECT /*!40001 SQL_NO_CACHE */ * FROM `reading` ORDER BY `id`"]),
    Case("--no-autocommit", ["--no-autocommit", "shop"], expected="no_autocommit_shop.sql"),
    Case("--add-drop-database", ["--add-drop-database", "--databases", "shop"],
         expected="add_drop_database_shop.sql"),
]


class DemoCatalogTest(HomeTestCase):
    def test_demo_catalog_cases(self):
        check_cases(self, DEMO_CATALOG, CASES, self.home)


if __name__ == "__main__":
    unittest.main(verbosity=2)
