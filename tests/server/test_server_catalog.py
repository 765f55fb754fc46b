"""Self-test of the answers computed from a catalog for the statements a
dump client sends: listings, definitions, column and key lists, rows with
WHERE/ORDER BY/LIMIT, information_schema, replication and consistency
statements, tab-mode files, and the column metadata of results."""

import os
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from harness import TestServer  # noqa: E402
from vexdb_catalog import Catalog  # noqa: E402
from vexdb_engine import Session  # noqa: E402
from vexdb_select import SqlError  # noqa: E402
from vexdb_test_client import Client  # noqa: E402

DEMO = os.path.join(HERE, "..", "..", "demo", "catalog.json")

CATALOG = {
    "variables": {"gtid_mode": "ON_PERMISSIVE", "gtid_executed": "uuid-1:1-5,\nuuid-2:1-3"},
    "slave_status": [
        {"Master_Host": "src1", "Master_Port": 3306, "Relay_Master_Log_File": "bin.000002",
         "Exec_Master_Log_Pos": 420, "Slave_SQL_Running": "Yes", "Channel_Name": "ch1"},
        {"Master_Host": "src2", "Master_Port": 3307, "Relay_Master_Log_File": "bin.000009",
         "Exec_Master_Log_Pos": 4, "Slave_SQL_Running": "Yes", "Channel_Name": "ch2"}],
    "files": [
        {"FILE_NAME": "undo_1.log", "FILE_TYPE": "UNDO LOG", "LOGFILE_GROUP_NAME": "lg1",
         "TOTAL_EXTENTS": 10, "INITIAL_SIZE": 16777216, "ENGINE": "ndbcluster",
         "EXTRA": "CLUSTER_NODE=1;UNDO_BUFFER_SIZE=8388608;X"},
        {"FILE_NAME": "data_1.dat", "FILE_TYPE": "DATAFILE", "TABLESPACE_NAME": "ts1",
         "LOGFILE_GROUP_NAME": "lg1", "EXTENT_SIZE": 1048576, "INITIAL_SIZE": 33554432,
         "ENGINE": "ndbcluster"}],
    "partitions": [{"TABLE_SCHEMA": "d", "TABLE_NAME": "a_b", "TABLESPACE_NAME": "ts1"}],
    "databases": [{
        "name": "d", "charset": "latin1",
        "tables": [
            {"name": "a_b", "columns": [
                {"name": "id", "type": "int(11)", "nullable": False},
                {"name": "v", "type": "varchar(10)"},
                {"name": "bin", "type": "blob"},
                {"name": "day", "type": "date"},
                {"name": "g", "type": "int(11)", "generated": {"expr": "(`id` + 1)",
                                                               "stored": True}}],
             "keys": [{"name": "PRIMARY", "columns": ["id", "v"]}],
             "rows": [[3, "c", None, "2025-01-03", 4], [1, "a", {"hex": "00"}, None, 2],
                      [2, None, {"hex": ""}, "2025-01-02", 3]]},
            {"name": "axb", "columns": [{"name": "x", "type": "int(11)"}], "rows": []},
            {"name": "old", "columns": [{"name": "price", "type": "decimal(5,2)",
                                         "wire_type": 0}], "rows": [["1.50"]]}],
        "views": [{"name": "v1", "definition": "select `a_b`.`id` AS `id` from `a_b`",
                   "columns": ["id"], "check_option": "LOCAL"},
                  {"name": "v_gone", "definition": "select `gone`.`x` AS `x` from `gone`",
                   "columns": ["x"], "invalid": True}],
        "routines": [{"kind": "FUNCTION", "name": "f", "create": "CREATE FUNCTION f() RETURNS "
                      "int(11) RETURN 1", "sql_mode": "NO_AUTO_CREATE_USER"},
                     {"kind": "PROCEDURE", "name": "p", "create": "CREATE PROCEDURE p() SELECT 1"}],
        "triggers": [{"name": "tr", "table": "a_b", "statement": "SET NEW.v = 'x'"}],
        "events": [{"name": "e", "create": "CREATE EVENT e ON SCHEDULE AT '2030-01-01 00:00:00' "
                    "DO SELECT 1", "time_zone": "+00:00", "kind": "ONE TIME"}]}]}


class AnswersTest(unittest.TestCase):
    def setUp(self):
        self.session = Session(Catalog.from_json(CATALOG))
        self.session.execute("use `d`")

    def rows(self, sql):
        return [[None if v is None else v.decode() for v in r]
                for r in self.session.execute(sql).rows]

    def names(self, sql):
        return [c.text_name for c in self.session.execute(sql).columns]

    def test_answers_to_dump_statements(self):
        # (statement, column index or None for all, expected rows)
        cases = [
            ("SHOW DATABASES", 0, [["information_schema"], ["d"]]),
            ("show tables", 0, [["a_b"], ["axb"], ["old"], ["v1"], ["v_gone"]]),
            ("SHOW TABLES LIKE 'a\\\\_b'", 0, [["a_b"]]),
            ("SHOW TABLES LIKE 'A\\\\_B'", 0, []),
            ("show table status like 'v1'", 1, [[None]]),
            ("show table status like 'a\\\\_b'", 1, [["VexStore"]]),
            ("show fields from `a_b`", None, [
                ["id", "int(11)", "NO", "PRI", None, "", ""],
                ["v", "varchar(10)", "YES", "", None, "", ""],
                ["bin", "blob", "YES", "", None, "", ""],
                ["day", "date", "YES", "", None, "", ""],
                ["g", "int(11)", "YES", "", None, "STORED GENERATED", ""]]),
            ("SHOW KEYS FROM `a_b`", 4, [["id"], ["v"]]),
            ("show keys from `v1`", None, []),
            ("SHOW FULL FIELDS FROM `a_b`", 2, [[None], ["latin1_swedish_ci"], [None], [None],
                                                [None]]),
            ("SELECT 1 FROM DUAL", None, [["1"]]),
            ("SHOW CREATE DATABASE IF NOT EXISTS `d`", 1,
             [["CREATE DATABASE /*!32312 IF NOT EXISTS*/ `d` /*!40100 DEFAULT CHARACTER SET "
               "latin1 */"]]),
            ("select @@collation_database", 0, [["latin1_swedish_ci"]]),
            ("SELECT /*!40001 SQL_NO_CACHE */ * FROM `a_b` WHERE v IS NOT NULL ORDER BY `id`", 0,
             [["1"], ["3"]]),
            ("SELECT /*!40001 SQL_NO_CACHE */ * FROM `a_b` ORDER BY `id` DESC LIMIT 1,1", 0,
             [["2"]]),
            ("SELECT * FROM `a_b` WHERE id IN (1, 2) AND (day > '2025-01-01' OR day IS NULL)",
             0, [["1"], ["2"]]),
            ("SHOW VARIABLES LIKE 'gtid\\_mode'", None, [["gtid_mode", "ON_PERMISSIVE"]]),
            ("SELECT @@GLOBAL.GTID_EXECUTED", 0, [["uuid-1:1-5,\nuuid-2:1-3"]]),
            ("SHOW FUNCTION STATUS WHERE Db = 'd'", 1, [["f"]]),
            ("SHOW PROCEDURE STATUS WHERE Db = 'd'", 1, [["p"]]),
            ("SHOW CREATE FUNCTION `f`", 1, [["NO_AUTO_CREATE_USER"]]),
            ("show events", 1, [["e"]]),
            ("SHOW CREATE EVENT `e`", 2, [["+00:00"]]),
            ("SHOW TRIGGERS LIKE 'a\\\\_b'", 0, [["tr"]]),
            ("SHOW CREATE TRIGGER `tr`", 2, [["CREATE DEFINER=`root`@`localhost` TRIGGER `tr` "
                                             "BEFORE INSERT ON `a_b` FOR EACH ROW SET NEW.v = 'x'"]]),
            ("SELECT CHECK_OPTION, DEFINER, SECURITY_TYPE, CHARACTER_SET_CLIENT, "
             "COLLATION_CONNECTION FROM information_schema.views WHERE table_name='v1' AND "
             "table_schema='d'", None, [["LOCAL", "root@localhost", "DEFINER", "utf8",
                                         "utf8_general_ci"]]),
            ("SELECT COLUMN_NAME AS `Field`, COLUMN_TYPE AS `Type`, IS_NULLABLE AS `Null`, "
             "COLUMN_KEY AS `Key`, COLUMN_DEFAULT AS `Default`, EXTRA AS `Extra`, "
             "COLUMN_COMMENT AS `Comment` FROM INFORMATION_SCHEMA.COLUMNS WHERE "
             "TABLE_SCHEMA='d' AND TABLE_NAME='axb'", None,
             [["x", "int(11)", "YES", "", None, "", ""]]),
            ("SHOW MASTER STATUS", 0, [["binlog.000001"]]),
            ("SHOW SLAVE STATUS", 55, [["ch1"], ["ch2"]]),
            ("SELECT LOGFILE_GROUP_NAME, FILE_NAME, TOTAL_EXTENTS, INITIAL_SIZE, ENGINE, EXTRA "
             "FROM INFORMATION_SCHEMA.FILES WHERE FILE_TYPE = 'UNDO LOG' AND FILE_NAME IS NOT "
             "NULL AND LOGFILE_GROUP_NAME IS NOT NULL AND LOGFILE_GROUP_NAME IN (SELECT DISTINCT "
             "LOGFILE_GROUP_NAME FROM INFORMATION_SCHEMA.FILES WHERE FILE_TYPE = 'DATAFILE' AND "
             "TABLESPACE_NAME IN (SELECT DISTINCT TABLESPACE_NAME FROM "
             "INFORMATION_SCHEMA.PARTITIONS WHERE TABLE_SCHEMA IN ('d'))) GROUP BY "
             "LOGFILE_GROUP_NAME, FILE_NAME, ENGINE, TOTAL_EXTENTS, INITIAL_SIZE ORDER BY "
             "LOGFILE_GROUP_NAME", 1, [["undo_1.log"]]),
            ("SELECT DISTINCT TABLESPACE_NAME, FILE_NAME, LOGFILE_GROUP_NAME, EXTENT_SIZE, "
             "INITIAL_SIZE, ENGINE FROM INFORMATION_SCHEMA.FILES WHERE FILE_TYPE = 'DATAFILE' "
             "AND TABLESPACE_NAME IN (SELECT DISTINCT TABLESPACE_NAME FROM "
             "INFORMATION_SCHEMA.PARTITIONS WHERE TABLE_SCHEMA='x' AND TABLE_NAME IN ('a_b')) "
             "ORDER BY TABLESPACE_NAME, LOGFILE_GROUP_NAME", 0, []),
        ]
        for sql, column, expected in cases:
            with self.subTest(sql):
                rows = self.rows(sql)
                if column is not None:
                    rows = [[r[column]] for r in rows]
                self.assertEqual(rows, expected)

    def test_information_schema_dumps_like_a_database(self):
        self.session.execute("USE information_schema")
        self.assertIn(["VIEWS"], [r[:1] for r in self.rows("show tables")])
        self.assertEqual(self.rows("show table status like 'VIEWS'")[0][1], "MEMORY")
        self.assertTrue(self.rows("show create table `VIEWS`")[0][1].startswith(
            "CREATE TABLE `VIEWS` (\n  `TABLE_CATALOG` varchar(512) DEFAULT NULL,"))
        self.assertEqual(self.rows("SELECT /*!40001 SQL_NO_CACHE */ * FROM `SCHEMATA`"),
                         [["def", "d", "latin1", "latin1_swedish_ci"]])
        old = Session(Catalog.from_json(dict(CATALOG, server={"version": "5.0.2"})))
        with self.assertRaises(SqlError) as e:
            old.execute("USE information_schema")
        self.assertEqual(e.exception.code, 1049)

    def test_definitions_follow_the_quoting_setting(self):
        self.session.execute("SET SQL_QUOTE_SHOW_CREATE=0")
        try:
            table = self.rows("SHOW CREATE TABLE a_b")[0][1]
            view = self.rows("SHOW CREATE TABLE v1")[0][1]
            database = self.rows("SHOW CREATE DATABASE d")[0][1]
        finally:
            self.session.execute("SET SQL_QUOTE_SHOW_CREATE=1")
        self.assertTrue(table.startswith("CREATE TABLE a_b (\n  id int(11) NOT NULL,\n"), table)
        self.assertIn("PRIMARY KEY (id,v)", table)
        self.assertIn("DEFINER=root@localhost SQL SECURITY DEFINER VIEW v1 AS", view)
        self.assertIn("CREATE DATABASE d ", database)
        catalog = Catalog()
        Session(catalog).execute("CREATE DATABASE d")
        session = Session(catalog)
        session.execute("USE d")
        session.execute(table)
        self.assertEqual(session.execute("SHOW CREATE TABLE a_b").rows[0][1].decode(),
                         self.rows("SHOW CREATE TABLE a_b")[0][1], "replays as quoted text")

    def test_old_servers_lack_newer_statements_and_columns(self):
        # (version, statement, number of result columns or None for a syntax error)
        cases = [("5.1.21", "SHOW CREATE TRIGGER `tr`", 7),
                 ("5.1.20", "SHOW CREATE TRIGGER `tr`", None),
                 ("5.1.20", "SHOW CREATE FUNCTION `f`", 3),
                 ("5.1.21", "SHOW CREATE FUNCTION `f`", 6),
                 ("5.1.20", "SHOW CREATE EVENT `e`", 4),
                 ("5.1.5", "show events", None),
                 ("5.1.20", "SHOW TRIGGERS LIKE 'a\\_b'", 8),
                 ("5.0.16", "SHOW TRIGGERS LIKE 'a\\_b'", 7),
                 ("5.0.8", "SHOW TRIGGERS LIKE 'a\\_b'", None),
                 ("5.0.96", "SHOW FUNCTION STATUS WHERE Db = 'd'", 8),
                 ("4.1.22", "SHOW PROCEDURE STATUS WHERE Db = 'd'", None),
                 ("4.0.30", "SHOW CREATE DATABASE IF NOT EXISTS `d`", None),
                 ("4.1.0", "SHOW CREATE DATABASE IF NOT EXISTS `d`", 2)]
        for version, sql, count in cases:
            with self.subTest(version=version, sql=sql):
                session = Session(Catalog.from_json(dict(CATALOG, server={"version": version})))
                session.execute("use `d`")
                if count is None:
                    with self.assertRaises(SqlError) as e:
                        session.execute(sql)
                    self.assertEqual(e.exception.code, 1064)
                else:
                    result = session.execute(sql)
                    self.assertEqual(len(result.columns), count)
                    self.assertTrue(all(len(r) == count for r in result.rows))

    def test_definitions_without_options(self):
        for _ in range(2):  # appended once per table: the mode set stays the same
            self.session.execute("SET SQL_QUOTE_SHOW_CREATE=1/*!40102 ,SQL_MODE=concat(@@sql_mode,"
                                 " _utf8 ',NO_KEY_OPTIONS,NO_TABLE_OPTIONS,NO_FIELD_OPTIONS') */")
        self.assertEqual(self.rows("SELECT @@sql_mode"),
                         [["NO_KEY_OPTIONS,NO_TABLE_OPTIONS,NO_FIELD_OPTIONS"]])
        self.session.catalog.find_database("d").tables["a_b"].columns[0].extra = "auto_increment"
        self.assertTrue(self.rows("SHOW CREATE TABLE a_b")[0][1].endswith(
            "PRIMARY KEY (`id`,`v`)\n)"))
        self.assertIn("`id` int(11) NOT NULL,", self.rows("SHOW CREATE TABLE a_b")[0][1])

    def test_result_column_names_the_client_reads(self):
        self.assertEqual(self.names("SHOW CREATE TABLE `v1`")[:2], ["View", "Create View"])
        self.assertEqual(self.names("SHOW CREATE TABLE `a_b`"), ["Table", "Create Table"])
        self.assertEqual(self.names("SHOW CREATE PROCEDURE `p`")[2], "Create Procedure")
        self.assertEqual(self.names("SHOW CREATE TRIGGER `tr`")[2], "SQL Original Statement")
        self.assertEqual(len(self.names("SHOW CREATE EVENT `e`")), 7)
        self.assertEqual(len(self.names("SHOW SLAVE STATUS")), 56)
        self.assertEqual(self.names("SHOW TABLES LIKE 'a%'"), ["Tables_in_d (a%)"])
        self.assertEqual(self.names("SHOW FULL TABLES"), ["Tables_in_d", "Table_type"])

    def test_errors_a_dump_client_tests_for(self):
        cases = [("show keys from `nope`", 1146), ("SHOW CREATE TABLE `nope`", 1146),
                 ("SHOW FIELDS FROM `v_gone`", 1356), ("SELECT * FROM `v_gone`", 1356),
                 ("SHOW CREATE TRIGGER `nope`", 1360), ("SHOW CREATE PROCEDURE `f`", 1305),
                 ("SHOW CREATE EVENT `nope`", 1539), ("use `nope`", 1049),
                 ("LOCK TABLES `nope` READ", 1146), ("select @@no_such_variable", 1193),
                 ("SHOW CREATE DATABASE IF NOT EXISTS `nope`", 1049)]
        for sql, code in cases:
            with self.subTest(sql):
                with self.assertRaises(SqlError) as e:
                    self.session.execute(sql)
                self.assertEqual(e.exception.code, code)
        cat = Catalog.from_json(dict(CATALOG, has_files_table=False))
        with self.assertRaises(SqlError) as e:
            Session(cat).execute("SELECT FILE_NAME FROM INFORMATION_SCHEMA.FILES")
        self.assertEqual(e.exception.code, 1109)

    def run_steps(self, steps):
        """Runs (statement, error number or None) steps in order."""
        for number, (sql, code) in enumerate(steps):
            with self.subTest(step=number, sql=sql):
                if code is None:
                    self.session.execute(sql)
                    continue
                with self.assertRaises(SqlError) as e:
                    self.session.execute(sql)
                self.assertEqual(e.exception.code, code)

    def test_savepoints_live_in_the_transaction(self):
        steps = [("SAVEPOINT sp", None), ("ROLLBACK TO SAVEPOINT sp", 1305),
                 ("START TRANSACTION /*!40100 WITH CONSISTENT SNAPSHOT */", None),
                 ("SAVEPOINT sp", None), ("ROLLBACK TO SAVEPOINT sp", None),
                 ("ROLLBACK TO SAVEPOINT sp", None), ("RELEASE SAVEPOINT sp", None),
                 ("RELEASE SAVEPOINT sp", 1305), ("SAVEPOINT a", None), ("SAVEPOINT b", None),
                 ("ROLLBACK TO a", None), ("RELEASE SAVEPOINT b", 1305), ("COMMIT", None),
                 ("RELEASE SAVEPOINT a", 1305)]
        self.run_steps(steps)

    def test_lock_tables_limits_the_tables_used(self):
        steps = [("LOCK TABLES `a_b` READ /*!32311 LOCAL */,`v1` READ /*!32311 LOCAL */", None),
                 ("SELECT * FROM `a_b`", None), ("SELECT * FROM `v1`", None),
                 ("SELECT * FROM `axb`", 1100), ("INSERT INTO `axb` VALUES (1)", 1100),
                 ("SELECT * FROM information_schema.TABLES", None), ("SHOW KEYS FROM `axb`", None),
                 ("LOCK TABLES `nope` READ", 1146), ("SELECT * FROM `axb`", None),
                 ("LOCK TABLES `axb` WRITE", None), ("INSERT INTO `axb` VALUES (1)", None),
                 ("SELECT * FROM `a_b`", 1100), ("UNLOCK TABLES", None),
                 ("SELECT * FROM `a_b`", None)]
        self.run_steps(steps)

    def test_replica_thread_state_follows_stop_and_start(self):
        self.session.execute("STOP SLAVE SQL_THREAD")
        self.assertEqual({r[11] for r in self.rows("SHOW SLAVE STATUS")}, {"No"})
        self.session.execute("START SLAVE")
        self.assertEqual({r[11] for r in self.rows("SHOW SLAVE STATUS")}, {"Yes"})

    def test_names_ignore_case_only_when_the_server_says_so(self):
        with self.assertRaises(SqlError):
            self.session.execute("SHOW CREATE TABLE `A_B`")
        cat = Catalog.from_json(dict(CATALOG, variables={"lower_case_table_names": 1}))
        s = Session(cat)
        s.execute("use d")
        self.assertEqual(s.execute("SHOW TABLES LIKE 'A\\\\_B'").rows, [[b"a_b"]])

    def test_select_into_outfile_writes_the_rows(self):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "a_b.txt")
            self.session.execute(
                "SELECT /*!40001 SQL_NO_CACHE */ * INTO OUTFILE '%s' /*!50138 CHARACTER SET "
                "binary */ FIELDS TERMINATED BY ',' OPTIONALLY ENCLOSED BY '\"' FROM `a_b` "
                "ORDER BY id" % path)
            with open(path, "rb") as f:
                self.assertEqual(f.read(), b'1,"a","\\0",\\N,2\n2,\\N,"",'
                                           b'"2025-01-02",3\n3,"c",\\N,"2025-01-03",4\n')
            with self.assertRaises(SqlError) as e:
                self.session.execute("SELECT * INTO OUTFILE '%s' FROM `a_b`" % path)
            self.assertEqual(e.exception.code, 1086)
            self.session.execute("SET GLOBAL secure_file_priv = '%s'" % os.path.join(tmp, "in"))
            os.mkdir(os.path.join(tmp, "in"))
            for name, code in (("in/ok.txt", None), ("in/../out.txt", 1290), ("out.txt", 1290)):
                with self.subTest(name):
                    sql = "SELECT * INTO OUTFILE '%s' FROM `a_b`" % os.path.join(tmp, name)
                    if code is None:
                        self.session.execute(sql)
                        continue
                    with self.assertRaises(SqlError) as e:
                        self.session.execute(sql)
                    self.assertEqual(e.exception.code, code)
            self.assertEqual(sorted(os.listdir(tmp)), ["a_b.txt", "in"])


class MetadataTest(unittest.TestCase):
    def test_column_metadata_over_the_wire(self):
        with TestServer(catalog=CATALOG) as srv:
            c = Client(srv.port).connect("root", "")
            c.init_db("d")
            _, _, cols = c.query("SELECT /*!40001 SQL_NO_CACHE */ * FROM `a_b`")
            by_name = {col["name"]: col for col in cols}
            self.assertEqual(by_name["id"]["type"], 3)
            self.assertTrue(by_name["id"]["flags"] & 0x8000, "numeric flag")
            self.assertEqual(by_name["v"]["charsetnr"], 33, "text in the connection set")
            self.assertEqual((by_name["bin"]["type"], by_name["bin"]["charsetnr"]), (252, 63))
            self.assertEqual(by_name["day"]["type"], 10)
            self.assertEqual(by_name["id"]["table"], "a_b")
            cols = c.query("SELECT * FROM `old`")[2]
            self.assertEqual((cols[0]["type"], cols[0]["flags"] & 0x8000), (0, 0x8000),
                             "the old decimal type number, still numeric")
            c.query("SET SESSION character_set_results = 'binary'")
            _, rows, cols = c.query("show create table `a_b`")
            self.assertEqual({col["charsetnr"] for col in cols}, {63})
            c.query("SET SESSION character_set_results = 'utf8'")
            _, rows, cols = c.query("show create table `a_b`")
            self.assertEqual({col["charsetnr"] for col in cols}, {33})
            c.quit()

    def test_demo_catalog_answers_every_table(self):
        session = Session(Catalog.load(DEMO))
        for db in session.catalog.databases.values():
            session.execute("use `%s`" % db.name)
            for name in db.table_names():
                with self.subTest(db=db.name, table=name):
                    create = session.execute("show create table `%s`" % name).rows[0][1]
                    self.assertTrue(create.startswith(b"CREATE "))
                    session.execute("show fields from `%s`" % name)
                    session.execute("SELECT /*!40001 SQL_NO_CACHE */ * FROM `%s`" % name)
            session.execute("show events")
            session.execute("SHOW FUNCTION STATUS WHERE Db = '%s'" % db.name)


if __name__ == "__main__":
    unittest.main()
