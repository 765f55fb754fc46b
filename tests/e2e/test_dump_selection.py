"""End-to-end cases of what is dumped and in which order: every database
with the special schemas skipped only from the server versions that have
them (information_schema from 5.0.3, performance_schema from 5.5.3, sys
from 5.7.7; below its version a schema of that name is an ordinary
database, from it on it is skipped in any letter case), the zebinfo schema, the vexdb database's log and replication tables,
named tables in the server's spelling, the ignore list, missing tables and
databases under --force, table locks and savepoints per database.
"""
import copy
import re
import unittest

from dump_cases import Case, HomeTestCase, check_case, check_cases, run_dump, table
from harness import TestServer


def one_column_table(name, rows=(), engine="VexStore"):
    return table(name, [{"name": "c", "type": "varchar(20)"}], [[r] for r in rows],
                 engine=engine)


CATALOG = {
    "server": {"version": "5.7.32-vexdb"},
    "variables": {"zebinfo_version": "8.0", "lower_case_table_names": "1"},
    "databases": [
        {"name": "app", "charset": "utf8", "tables": [
            one_column_table("Mixed", ["m"]),
            one_column_table("plain", ["p"]),
            one_column_table("secret", ["s"]),
            one_column_table("fed", ["f"], engine="FEDERATED"),
        ]},
        {"name": "empty", "charset": "utf8", "tables": []},
        {"name": "performance_schema", "charset": "utf8",
         "tables": [one_column_table("ps_t", ["x"])]},
        {"name": "SYS", "charset": "utf8", "tables": [one_column_table("sys_t", ["x"])]},
        {"name": "zebinfo", "charset": "utf8", "tables": [one_column_table("zeb_t", ["x"])]},
        {"name": "vexdb", "charset": "utf8", "tables": [
            one_column_table("apply_status", ["a"]),
            one_column_table("general_log", ["g"]),
            table("proc", [{"name": "db", "type": "varchar(20)"},
                           {"name": "name", "type": "varchar(20)"}],
                  [["sys", "sys_proc"], ["app", "app_proc"]]),
            one_column_table("schema", ["s"]),
            one_column_table("slave_master_info", ["h"]),
            one_column_table("slow_log", ["q"]),
        ]},
    ]}

GENERAL_LOG_STRUCTURE = (
    "\n--\n-- Table structure for table `general_log`\n--\n\n"
    "/*!40101 SET @saved_cs_client     = @@character_set_client */;\n"
    "/*!40101 SET character_set_client = utf8 */;\n"
    "CREATE TABLE IF NOT EXISTS `general_log` (")
FLUSH_PRIVILEGES = "\n--\n-- Flush Grant Tables \n--\n\n/*! FLUSH PRIVILEGES */;\n"

CASES = [
    Case("all databases: special schemas and zebinfo skipped", ["--all-databases"],
         out=["-- Current Database: `app`", "-- Current Database: `empty`",
              "-- Current Database: `vexdb`", GENERAL_LOG_STRUCTURE,
              "INSERT INTO `proc` VALUES ('app','app_proc');"],
         not_out=["performance_schema", "SYS", "sys_t", "zebinfo", "zeb_t", "apply_status",
                  "`schema`", "INSERT INTO `general_log`", "INSERT INTO `slow_log`",
                  "DROP TABLE IF EXISTS `general_log`", "DROP TABLE IF EXISTS `slave_master_info`",
                  "INSERT INTO `slave_master_info`", "Flush Grant Tables"],
         statements=["SELECT /*!40001 SQL_NO_CACHE */ * FROM `proc` WHERE db != 'sys'"],
         not_statements=["USE `SYS`", "show create table `apply_status`"]),
    Case("log tables come after the vexdb database is unlocked", ["--databases", "vexdb"],
         out=["CREATE TABLE IF NOT EXISTS `slave_master_info`",
              "CREATE TABLE IF NOT EXISTS `slow_log`"],
         not_out=["INSERT INTO `slow_log`"],
         statements=["SELECT /*!40001 SQL_NO_CACHE */ * FROM `proc`"],
         not_statements=["SELECT /*!40001 SQL_NO_CACHE */ * FROM `proc` WHERE"]),
    Case("--flush-privileges after the vexdb database, even without comments",
         ["--skip-comments", "--flush-privileges", "--databases", "vexdb"],
         out=[FLUSH_PRIVILEGES]),
    Case("--where replaces the filter of the proc table",
         ["--all-databases", "--where=1 = 1"],
         statements=["SELECT /*!40001 SQL_NO_CACHE */ * FROM `proc` WHERE 1 = 1"]),
    Case("the zebinfo schema is skipped even when named", ["--verbose", "--databases", "zebinfo"],
         not_out=["zeb_t", "Current Database"], err=["-- Skipping dump of zebinfo database\n"],
         not_statements=["show tables"]),
    Case("named schemas are not skipped", ["--databases", "SYS"], out=["INSERT INTO `sys_t`"]),
    Case("--ignore-table in other letter case", ["--ignore-table=APP.SECRET", "app"],
         out=["`plain`"], not_out=["secret"],
         statements=[re.compile(r"^LOCK TABLES `Mixed` READ /\*!32311 LOCAL \*/,"
                                r"`fed` READ /\*!32311 LOCAL \*/,`plain` READ /\*!32311 LOCAL \*/$")]),
    Case("the federated engine keeps no rows here", ["--verbose", "app", "fed"],
         out=["CREATE TABLE `fed`"], not_out=["INSERT INTO `fed`"],
         err=["-- Warning: Skipping data for table 'fed' because it's of type FEDERATED\n"]),
    Case("named table in the server's spelling", ["app", "MIXED"],
         out=["-- Table structure for table `Mixed`", "INSERT INTO `Mixed` VALUES ('m');"],
         statements=["SHOW TABLES LIKE 'MIXED'", "LOCK TABLES `Mixed` READ /*!32311 LOCAL */"]),
    Case("a missing table ends the run with status 6", ["app", "nosuch", "plain"], status=6,
         err=['vexdbdump: Couldn\'t find table: "nosuch"\n'],
         not_out=["`plain`", "-- Dump completed"]),
    Case("under --force the other tables are still dumped", ["--force", "app", "nosuch", "plain"],
         status=6, err=['Couldn\'t find table: "nosuch"'],
         out=["INSERT INTO `plain` VALUES ('p');", "-- Dump completed"]),
    Case("no named table exists: every name reported, a bare LOCK TABLES still sent",
         ["--force", "app", "n1", "n2"], status=6,
         err=['Couldn\'t find table: "n1"', 'Couldn\'t find table: "n2"',
              "when doing LOCK TABLES"],
         statements=[re.compile(r"^LOCK TABLES$")]),
    Case("a database that cannot be selected, under --force",
         ["--force", "--databases", "nosuchdb", "app"], status=2,
         err=["Got error: 1049: Unknown database 'nosuchdb' when selecting the database"],
         out=["INSERT INTO `plain` VALUES ('p');", "-- Dump completed"],
         not_out=["Current Database: `nosuchdb`"]),
    Case("--no-create-db keeps the comment and USE", ["--no-create-db", "--databases", "empty"],
         out=["\n--\n-- Current Database: `empty`\n--\n\nUSE `empty`;\n"],
         not_out=["CREATE DATABASE"], not_statements=["SHOW CREATE DATABASE"]),
    Case("a database without tables: no LOCK TABLES, but UNLOCK TABLES", ["empty"],
         statements=["UNLOCK TABLES"], not_statements=[re.compile(r"^LOCK TABLES")]),
    Case("--single-transaction sets a savepoint per database and rolls back per table",
         ["--single-transaction", "app", "plain", "Mixed"],
         statements=["SAVEPOINT sp", "ROLLBACK TO SAVEPOINT sp", "RELEASE SAVEPOINT sp"]),
]

# Special schemas spelled in mixed case, so that the skip cannot depend on
# the letter case, beside an ordinary database.  Structures only: the test
# server takes a current database named information_schema for its own
# read-only one on every version, so rows could not be read from it below
# 5.0.3.
SPECIAL_NAMES = ["Information_Schema", "Performance_Schema", "Sys", "app"]

# (server version, databases the dump must hold, in the server's order)
SPECIAL_VERSIONS = [
    ("5.0.2", ["Information_Schema", "Performance_Schema", "Sys", "app"]),
    ("5.0.3", ["Performance_Schema", "Sys", "app"]),
    ("5.5.2", ["Performance_Schema", "Sys", "app"]),
    ("5.5.3", ["Sys", "app"]),
    ("5.7.6", ["Sys", "app"]),
    ("5.7.7", ["app"]),
]

CURRENT = re.compile(r"^-- Current Database: `([^`]*)`$", re.M)


def one_table_db(name):
    return {"name": name, "charset": "utf8",
            "tables": [table("t", [{"name": "c", "type": "varchar(10)"}], [[name]])]}


def server_of_version(version, zebinfo=True):
    catalog = copy.deepcopy(CATALOG)
    catalog["server"]["version"] = version
    if not zebinfo:
        del catalog["variables"]["zebinfo_version"]
    return TestServer(catalog=catalog)


class SelectionTest(HomeTestCase):
    def test_selection_cases(self):
        check_cases(self, CATALOG, CASES, self.home)

    def test_special_schemas_by_server_version(self):
        version_cases = [
            ("5.6.0", True, ["-- Current Database: `SYS`"], ["performance_schema"]),
            ("5.5.2", True, ["-- Current Database: `SYS`", "-- Current Database: "
                             "`performance_schema`"], []),
            ("5.7.7", False, ["-- Current Database: `zebinfo`"], ["`SYS`", "performance"]),
        ]
        for version, zebinfo, out, not_out in version_cases:
            with self.subTest(version), server_of_version(version, zebinfo) as server:
                check_case(self, server, Case(version, ["--all-databases"], out=out,
                                              not_out=not_out), self.home)

    def test_each_special_schema_is_skipped_from_its_version_on(self):
        for version, dumped in SPECIAL_VERSIONS:
            catalog = {"server": {"version": version + "-vexdb"},
                       "databases": [one_table_db(n) for n in SPECIAL_NAMES]}
            with self.subTest(version), TestServer(catalog=catalog) as server:
                result = check_case(self, server, Case(version, ["--all-databases", "--no-data"]),
                                    self.home)
                out = result.stdout.decode("utf-8", "replace")
                self.assertEqual(CURRENT.findall(out), dumped, version)
                self.assertEqual(out.count("CREATE TABLE `t`"), len(dumped), version)

    def test_no_savepoints_before_their_version(self):
        with server_of_version("5.4.99") as server:
            check_case(self, server, Case("50499", ["--single-transaction", "app"],
                                          not_statements=["SAVEPOINT"]), self.home)

    def test_failed_savepoint_leaves_no_listing_behind(self):
        rules = [{"match": "^SAVEPOINT sp$", "times": 1,
                  "error": {"code": 1305, "message": "no savepoint"}}]
        with TestServer(catalog=CATALOG, rules=rules) as server:
            check_case(self, server, Case(
                "failed savepoint", ["--force", "--single-transaction", "--databases", "app",
                                     "vexdb"], status=2,
                err=["Couldn't execute 'SAVEPOINT sp': no savepoint (1305)"],
                out=["INSERT INTO `proc`"], not_out=["`Mixed`"],
                not_statements=["show table status like 'Mixed'"]), self.home)

    def test_failed_show_create_database_gives_the_plain_statement(self):
        rules = [{"match": "^SHOW CREATE DATABASE", "error": {"code": 1044, "message": "denied"}}]
        with TestServer(catalog=CATALOG, rules=rules) as server:
            check_case(self, server, Case(
                "plain CREATE DATABASE", ["--add-drop-database", "--databases", "empty"],
                out=["\n--\n-- Current Database: `empty`\n--\n\n"
                     "/*!40000 DROP DATABASE IF EXISTS `empty`*/;\n\n"
                     "CREATE DATABASE /*!32312 IF NOT EXISTS*/ `empty`;\n\nUSE `empty`;\n"]),
                self.home)

    def test_flush_logs_once_per_database(self):
        with TestServer(catalog=CATALOG) as server:
            result = run_dump(server, ["--flush-logs", "--verbose", "--databases", "app", "empty"],
                              self.home)
            refreshes = [r for r in server.log() if r["command"] == "refresh"]
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(len(refreshes), 2)
        self.assertEqual(result.stderr.decode().count(
            "-- dump_all_tables_in_db : logs flushed successfully!\n"), 2)


if __name__ == "__main__":
    unittest.main(verbosity=2)
