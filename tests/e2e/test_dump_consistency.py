"""End-to-end cases of the consistency and replication steps of vexdbdump:
read lock, log rotation, snapshot transaction, binary-log coordinates of the
server and of a replica's sources, the GTID set with the switch of binary
logging, STOP/START SLAVE, and the final purge.

One table of cases.  Each names a fixture (a catalog, sometimes with rules;
one test server per fixture serves all its cases), the command line, the
exit status, texts that must and must not appear in the dump and on
standard error, texts that must appear in the dump in the given order, and
the commands the server must receive in the given order ("<refresh>" for
the log-rotation command).
"""
import re
import unittest
import xml.dom.minidom

from dump_cases import Case, HomeTestCase, check_case, matches
from harness import TestServer

SHOP = {"name": "shop", "tables": [{
    "name": "items", "columns": [{"name": "id", "type": "int(11)", "nullable": False}],
    "keys": [{"name": "PRIMARY", "columns": ["id"], "unique": True}], "rows": [[1], [2]]}]}

GTID_SET = "uuid-1:1-5,\nuuid-2:1-3"
TWO_CHANNELS = [
    {"Master_Host": "src1", "Master_Port": 3306, "Relay_Master_Log_File": "bin.000002",
     "Exec_Master_Log_Pos": 420, "Slave_SQL_Running": "Yes", "Channel_Name": "ch1"},
    {"Master_Host": "src2", "Master_Port": 3307, "Relay_Master_Log_File": "bin.000009",
     "Exec_Master_Log_Pos": 4, "Slave_SQL_Running": "Yes", "Channel_Name": "ch2"}]


def catalog(**fields):
    data = {"master_status": {"File": "binlog.000003", "Position": 154, "Binlog_Do_DB": "",
                              "Binlog_Ignore_DB": "", "Executed_Gtid_Set": ""},
            "databases": [SHOP]}
    data.update(fields)
    return data


def result_rule(pattern, columns, rows):
    return {"match": pattern, "result": {"columns": columns, "rows": rows}}


def error_rule(pattern, code, message):
    return {"match": pattern, "error": {"code": code, "message": message}}


# Fixture name: (catalog, rules, server version or None).
FIXTURES = {
    # A source with binary logging on, GTIDs off, not a replica.
    "source": (catalog(), None, None),
    # A source whose log is rotated by its cases (file names then change).
    "rotating": (catalog(), None, None),
    "no binlog": (catalog(master_status=None), None, None),
    "gtid replica": (catalog(variables={"gtid_mode": "ON", "gtid_executed": GTID_SET},
                             slave_status=TWO_CHANNELS), None, None),
    # One channel whose SQL thread is stopped; permissive GTID mode and an
    # executed set that arrives as three rows.
    "stopped replica": (catalog(
        variables={"gtid_mode": "ON_PERMISSIVE"},
        slave_status=[{"Master_Host": "src", "Master_Port": 3306,
                       "Relay_Master_Log_File": "relay-src.000007", "Exec_Master_Log_Pos": 99,
                       "Slave_SQL_Running": "No", "Channel_Name": ""}]),
        [result_rule(r"^SELECT @@GLOBAL\.GTID_EXECUTED$", ["@@GLOBAL.GTID_EXECUTED"],
                     [["a:1"], ["b:1-2"], ["c:7"]])], None),
    "off permissive": (catalog(variables={"gtid_mode": "OFF_PERMISSIVE",
                                          "gtid_executed": "u:1"}), None, None),
    # A non-replica that refuses to stop a replica thread, as servers do.
    "refusing non-replica": (catalog(), [error_rule(
        r"^STOP SLAVE", 1200, "The server is not configured as slave")], None),
    "start fails": (catalog(slave_status=TWO_CHANNELS[:1]), [error_rule(
        r"^START SLAVE$", 1200, "The server is not configured as slave")], None),
    # An old server; it is made to accept the session set-up, which is all
    # in versioned comments it would skip.
    "refresh refused": (catalog(), [{"command": "refresh", "error": {
        "code": 1227, "message": "Access denied; you need the RELOAD privilege"}}], None),
    "status refused": (catalog(), [error_rule(
        r"^SHOW MASTER STATUS$", 1227, "Access denied; you need the REPLICATION CLIENT "
        "privilege")], None),
    "old server": (catalog(), [{"match": r"^/\*!401\d\d SET ", "ok": {}}], "4.0.30-old"),
    # Replies carrying quotes, backslashes and newlines where names and
    # numbers are expected.
    "hostile": (catalog(
        master_status={"File": "bin'; DROP DATABASE shop; -- ", "Position": "154; DROP",
                       "Binlog_Do_DB": "", "Binlog_Ignore_DB": "", "Executed_Gtid_Set": ""},
        variables={"gtid_mode": "ON", "gtid_executed": "u:1',\nv:2\\"},
        slave_status=[{"Master_Host": "h'\nSTART SLAVE; --", "Master_Port": "1 OR 1",
                       "Relay_Master_Log_File": "f\nDROP DATABASE shop;",
                       "Exec_Master_Log_Pos": 4, "Slave_SQL_Running": "Yes",
                       "Channel_Name": "c'h"}] * 2), None, None),
}

HEADER_END = "SQL_NOTES=0 */;\n"
FOOTER = "-- Dump completed"
ISOLATION = "SET SESSION TRANSACTION ISOLATION LEVEL REPEATABLE READ"
SNAPSHOT = "START TRANSACTION /*!40100 WITH CONSISTENT SNAPSHOT */"
LOCAL_FLUSH = "FLUSH /*!40101 LOCAL */ TABLES"
READ_LOCK = "FLUSH TABLES WITH READ LOCK"
GTID_QUERY = "SHOW VARIABLES LIKE 'gtid\\_mode'"
SOURCE_COMMENT = "\n--\n-- Position to start replication or point-in-time recovery from\n--\n\n"
REPLICA_COMMENT = ("\n--\n-- Position to start replication or point-in-time recovery from "
                   "(the master of this slave)\n--\n\n")
BINLOG_OFF = "SET @VEXDBDUMP_TEMP_LOG_BIN = @@SESSION.SQL_LOG_BIN;\nSET @@SESSION.SQL_LOG_BIN= 0;\n"
BINLOG_RESTORE = "SET @@SESSION.SQL_LOG_BIN = @VEXDBDUMP_TEMP_LOG_BIN;\n"
GTID_COMMENT = "\n--\n-- GTID state at the beginning of the backup \n--\n\n"
PARTIAL_WARNING = (
    "Warning: A partial dump from a server that has GTIDs will by default include the GTIDs of "
    "all transactions, even those that changed suppressed parts of the database. If you don't "
    "want to restore GTIDs, pass --set-gtid-purged=OFF. To make a complete dump, pass "
    "--all-databases --triggers --routines --events. \n")
STOP_SLAVE = "\n--\n-- stop slave statement to make a recovery dump)\n--\n\nSTOP SLAVE;\n"
START_SLAVE = "\n--\n-- start slave statement to make a recovery dump)\n--\n\nSTART SLAVE;\n"
OLD_SERVER = ("the combination of --single-transaction and --master-data requires a VexDB server "
              "version of at least 4.1 (current server's version is 4.0.30-old). ")


class OrderedCase(Case):
    """A Case with out_order (texts of the dump, in order), out_match
    (patterns the dump must match), not_err, and log_order (commands the
    server receives, in order; a str is a substring test, a re.Pattern a
    search)."""

    def __init__(self, fixture, name, args, out_order=(), out_match=(), log_order=(),
                 not_err=(), **kwargs):
        super().__init__(name, ["--skip-dump-date"] + args, **kwargs)
        self.fixture, self.out_order, self.log_order = fixture, out_order, log_order
        self.out_match, self.not_err = out_match, not_err


C = OrderedCase
CASES = [
    # Locks and the snapshot transaction.
    C("source", "single transaction alone: no flush, no read lock",
      ["--single-transaction", "shop"],
      log_order=[ISOLATION, SNAPSHOT, "UNLOCK TABLES", "SELECT /*!40001 SQL_NO_CACHE */"],
      not_statements=["FLUSH"], not_out=["CHANGE MASTER"]),
    C("source", "single transaction with commented-out coordinates",
      ["--single-transaction", "--master-data=2", "shop"],
      log_order=[LOCAL_FLUSH, READ_LOCK, ISOLATION, SNAPSHOT, "SHOW MASTER STATUS",
                 "UNLOCK TABLES", "SELECT /*!40001 SQL_NO_CACHE */"],
      out_order=[HEADER_END, SOURCE_COMMENT +
                 "-- CHANGE MASTER TO MASTER_LOG_FILE='binlog.000003', MASTER_LOG_POS=154;\n",
                 "CREATE TABLE `items`", FOOTER]),
    C("source", "master data without a value writes the statement bare, under the read lock",
      ["--master-data", "shop"],
      log_order=[LOCAL_FLUSH, READ_LOCK, "SHOW MASTER STATUS", "SELECT /*!40001"],
      out=[SOURCE_COMMENT + "CHANGE MASTER TO MASTER_LOG_FILE='binlog.000003', "
           "MASTER_LOG_POS=154;\n"],
      not_statements=["START TRANSACTION", "UNLOCK TABLES"]),
    C("source", "coordinates without comments",
      ["--master-data=2", "--skip-comments", "shop"],
      out=["\n-- CHANGE MASTER TO MASTER_LOG_FILE='binlog.000003', MASTER_LOG_POS=154;\n"],
      not_out=["Position to start replication"]),
    C("source", "lock-all-tables flushes without LOCAL and keeps the lock",
      ["--lock-all-tables", "shop"], log_order=["FLUSH TABLES", READ_LOCK, "SELECT /*!40001"],
      not_statements=[LOCAL_FLUSH, "UNLOCK TABLES", "SHOW MASTER STATUS"]),
    C("source", "XML keeps the coordinates in a comment of a well-formed document",
      ["--xml", "--master-data", "--apply-slave-statements", "shop"],
      out=["<!-- CHANGE MASTER TO MASTER_LOG_FILE='binlog.000003', MASTER_LOG_POS=154; -->\n",
           "<!-- STOP SLAVE; -->\n", "<!-- START SLAVE; -->\n"],
      not_out=["\nCHANGE MASTER", "Position to start"]),
    # Log rotation and purge (the server's log file advances on each run).
    C("rotating", "single transaction with flush-logs rotates once under the lock",
      ["--single-transaction", "--flush-logs", "--databases", "shop"],
      log_order=["FLUSH TABLES", READ_LOCK, "<refresh>", ISOLATION, SNAPSHOT, "UNLOCK TABLES",
                 "SELECT /*!40001"],
      not_statements=[LOCAL_FLUSH]),
    C("rotating", "delete-master-logs: coordinates commented out, purge after the dump",
      ["--delete-master-logs", "shop"],
      log_order=[LOCAL_FLUSH, READ_LOCK, "<refresh>", "SHOW MASTER STATUS",
                 "SHOW MASTER STATUS", "SELECT /*!40001",
                 re.compile(r"^PURGE BINARY LOGS TO 'binlog\.\d{6}'$")],
      out_match=[re.compile(r"\n-- CHANGE MASTER TO MASTER_LOG_FILE='binlog\.\d{6}', "
                            r"MASTER_LOG_POS=4;\n")]),
    C("refresh refused", "failed log rotation ends the run",
      ["--master-data", "--flush-logs", "shop"], status=2,
      err=["vexdbdump: Got error: 1227: Access denied; you need the RELOAD privilege when doing "
           "refresh\n"], not_statements=["SHOW MASTER STATUS"], not_out=[FOOTER]),
    C("refresh refused", "under force the run closes without dumping",
      ["--master-data", "--flush-logs", "--force", "shop"], status=2,
      out_order=[HEADER_END, FOOTER], not_out=["CHANGE MASTER", "CREATE TABLE"]),
    # No binary log on the server.
    C("no binlog", "master data: error, no dump, no footer", ["--master-data", "shop"],
      status=2, err=["vexdbdump: Error: Binlogging on server not active\n"],
      not_out=["CHANGE MASTER", "CREATE TABLE", FOOTER]),
    C("no binlog", "master data under force: the dump goes on without coordinates",
      ["--master-data", "--force", "shop"],
      out=["CREATE TABLE `items`", FOOTER], not_out=["CHANGE MASTER"]),
    C("no binlog", "delete-master-logs: the run closes before the dump and fails",
      ["--delete-master-logs", "shop"], status=2,
      err=["Error: Binlogging on server not active"],
      out_order=[HEADER_END, FOOTER], not_out=["CREATE TABLE"], not_statements=["PURGE"]),
    C("status refused", "refused coordinates end the run",
      ["--master-data", "shop"], status=2,
      err=["Couldn't execute 'SHOW MASTER STATUS': Access denied; you need the REPLICATION "
           "CLIENT privilege (1227)"], not_out=["CHANGE MASTER", FOOTER]),
    C("status refused", "refused log name for the purge: said, and the run closes",
      ["--delete-master-logs", "shop"], status=2,
      err=["Couldn't execute 'SHOW MASTER STATUS': Access denied; you need the REPLICATION "
           "CLIENT privilege (1227)"],
      out_order=[HEADER_END, FOOTER], not_out=["CREATE TABLE"], not_statements=["PURGE"]),
    # GTIDs.
    C("source", "automatic GTID mode on a server without GTIDs writes nothing",
      ["shop"], log_order=[GTID_QUERY, "show tables"],
      not_statements=["GTID_EXECUTED"], not_out=["SQL_LOG_BIN", "GTID_PURGED"],
      not_err=["Warning"]),
    C("source", "GTIDs asked for on a server without them",
      ["--set-gtid-purged=ON", "--apply-slave-statements", "shop"], status=2,
      err=["Error: Server has GTIDs disabled.\n"],
      out_order=[HEADER_END, STOP_SLAVE, FOOTER],
      not_out=["CREATE TABLE", "SQL_LOG_BIN", "START SLAVE"]),
    C("source", "GTIDs off: no question asked", ["--set-gtid-purged=OFF", "shop"],
      not_statements=["gtid", "GTID"], not_out=["SQL_LOG_BIN"]),
    C("gtid replica", "GTID set and binary-log switch around the data",
      ["shop"], log_order=[GTID_QUERY, "SELECT @@GLOBAL.GTID_EXECUTED", "show tables"],
      out_order=[HEADER_END, BINLOG_OFF, GTID_COMMENT +
                 "SET @@GLOBAL.GTID_PURGED='uuid-1:1-5,\nuuid-2:1-3';\n",
                 "INSERT INTO `items`", BINLOG_RESTORE, FOOTER],
      err=[PARTIAL_WARNING]),
    C("gtid replica", "GTID set asked for explicitly, without comments",
      ["--set-gtid-purged=ON", "--skip-comments", "shop"],
      out=[BINLOG_OFF + "SET @@GLOBAL.GTID_PURGED='uuid-1:1-5,\nuuid-2:1-3';\n"],
      not_out=["GTID state"]),
    C("gtid replica", "complete dump: no warning",
      ["--all-databases", "--triggers", "--routines", "--events"],
      out=["SET @@GLOBAL.GTID_PURGED="], not_err=["partial dump"]),
    C("gtid replica", "all databases without routines is partial",
      ["--all-databases"], err=[PARTIAL_WARNING]),
    C("gtid replica", "GTIDs off on a GTID server", ["--set-gtid-purged=OFF", "shop"],
      not_statements=["gtid", "GTID"], not_out=["SQL_LOG_BIN", "GTID_PURGED"],
      not_err=["Warning"]),
    C("stopped replica", "three GTID rows joined; permissive mode counts as on",
      ["--skip-comments", "shop"], out=[BINLOG_OFF + "SET @@GLOBAL.GTID_PURGED='a:1,b:1-2,c:7';\n"]),
    C("off permissive", "OFF_PERMISSIVE counts as on", ["shop"],
      out=["SET @@GLOBAL.GTID_PURGED='u:1';\n", BINLOG_RESTORE]),
    # Replicas.
    C("gtid replica", "two channels: one statement each, with FOR CHANNEL",
      ["--dump-slave", "--set-gtid-purged=OFF", "shop"],
      log_order=["SHOW SLAVE STATUS", "STOP SLAVE SQL_THREAD", "FLUSH TABLES", READ_LOCK,
                 "SHOW SLAVE STATUS", "SELECT /*!40001", "SHOW SLAVE STATUS", "START SLAVE"],
      out_order=[REPLICA_COMMENT + "CHANGE MASTER TO MASTER_LOG_FILE='bin.000002', "
                 "MASTER_LOG_POS=420 FOR CHANNEL 'ch1';\n",
                 REPLICA_COMMENT + "CHANGE MASTER TO MASTER_LOG_FILE='bin.000009', "
                 "MASTER_LOG_POS=4 FOR CHANNEL 'ch2';\n", "CREATE TABLE"],
      not_statements=[LOCAL_FLUSH, "SHOW MASTER STATUS"]),
    C("gtid replica", "commented out, with the source host and port",
      ["--dump-slave=2", "--include-master-host-port", "--set-gtid-purged=OFF", "shop"],
      out=["-- CHANGE MASTER TO MASTER_HOST='src1', MASTER_PORT=3306, "
           "MASTER_LOG_FILE='bin.000002', MASTER_LOG_POS=420 FOR CHANNEL 'ch1';\n",
           "-- CHANGE MASTER TO MASTER_HOST='src2', MASTER_PORT=3307, "
           "MASTER_LOG_FILE='bin.000009', MASTER_LOG_POS=4 FOR CHANNEL 'ch2';\n"]),
    C("gtid replica", "dump-slave clears master-data",
      ["--dump-slave", "--master-data", "--set-gtid-purged=OFF", "shop"],
      not_statements=["SHOW MASTER STATUS"], not_out=["CHANGE MASTER TO MASTER_LOG_FILE='binlog"]),
    C("gtid replica", "dump-slave in a snapshot takes no read lock",
      ["--dump-slave", "--single-transaction", "shop"],
      log_order=["SHOW SLAVE STATUS", "STOP SLAVE SQL_THREAD", ISOLATION, SNAPSHOT, GTID_QUERY,
                 "SHOW SLAVE STATUS", "UNLOCK TABLES", "SELECT /*!40001", "START SLAVE"],
      not_statements=["FLUSH"]),
    C("stopped replica", "stopped SQL thread: not stopped again, started at the end; one channel",
      ["--dump-slave", "--apply-slave-statements", "--set-gtid-purged=OFF", "shop"],
      log_order=["SHOW SLAVE STATUS", "FLUSH TABLES", "SHOW SLAVE STATUS", "SELECT /*!40001",
                 "SHOW SLAVE STATUS", "START SLAVE"],
      not_statements=["STOP SLAVE SQL_THREAD"],
      out_order=[STOP_SLAVE, "CHANGE MASTER TO MASTER_LOG_FILE='relay-src.000007', "
                 "MASTER_LOG_POS=99;\n", "CREATE TABLE", START_SLAVE, FOOTER],
      not_out=["FOR CHANNEL"]),
    C("source", "dump-slave on a server that answers as a non-replica",
      ["--dump-slave", "shop"],
      log_order=["SHOW SLAVE STATUS", "STOP SLAVE SQL_THREAD", "SHOW SLAVE STATUS",
                 "SELECT /*!40001", "SHOW SLAVE STATUS", "START SLAVE"],
      not_out=["CHANGE MASTER"]),
    C("refusing non-replica", "dump-slave on a non-replica that refuses: error, no dump",
      ["--dump-slave", "shop"], status=2,
      err=["Couldn't execute 'STOP SLAVE SQL_THREAD': The server is not configured as slave "
           "(1200)"], not_out=["CREATE TABLE", FOOTER]),
    C("refusing non-replica", "the same under force closes the run normally",
      ["--dump-slave", "--force", "shop"], status=2,
      out_order=[HEADER_END, FOOTER], not_out=["CREATE TABLE"]),
    C("start fails", "failed START SLAVE under force: no restore, no START SLAVE statement",
      ["--dump-slave", "--apply-slave-statements", "--force", "--set-gtid-purged=OFF", "shop"],
      status=2, err=["vexdbdump: Error: Unable to start slave\n"],
      out_order=[STOP_SLAVE, "CHANGE MASTER TO", "CREATE TABLE", FOOTER],
      not_out=["START SLAVE;"]),
    # An old server.
    C("old server", "snapshot with coordinates refused on an old server",
      ["--single-transaction", "--master-data", "shop"], status=2,
      err=["-- Error: " + OLD_SERVER + "Aborting.\n"], not_statements=[SNAPSHOT],
      not_out=["CREATE TABLE", FOOTER]),
    C("old server", "the same under force only warns",
      ["--single-transaction", "--master-data", "--force", "shop"],
      err=["-- Warning: " + OLD_SERVER +
           "Continuing due to --force, backup may not be consistent across all tables!\n"],
      log_order=[ISOLATION, SNAPSHOT], out=["CHANGE MASTER TO"]),
    # Server values cannot add statements to the dump.
    C("hostile", "values from the server are escaped",
      ["--master-data=2", "--skip-comments", "shop"],
      out=["-- CHANGE MASTER TO MASTER_LOG_FILE='bin\\'; DROP DATABASE shop; -- ', "
           "MASTER_LOG_POS='154; DROP';\n",
           "SET @@GLOBAL.GTID_PURGED='u:1\\',\nv:2\\\\';\n"]),
    C("hostile", "replica values are escaped and stay on the commented line",
      ["--dump-slave=2", "--include-master-host-port", "--set-gtid-purged=OFF", "shop"],
      out=["-- CHANGE MASTER TO MASTER_HOST='h\\'\\nSTART SLAVE; --', MASTER_PORT='1 OR 1', "
           "MASTER_LOG_FILE='f\\nDROP DATABASE shop;', MASTER_LOG_POS=4 FOR CHANNEL 'c\\'h';\n"],
      not_out=["\nSTART SLAVE", "\nDROP DATABASE"]),
]


def log_sequence(server, start):
    return [r["text"] if r["command"] == "query" else "<%s>" % r["command"]
            for r in server.log()[start:] if r["command"] != "quit"]


class ConsistencyTest(HomeTestCase):
    def assert_in_order(self, name, what, patterns, items):
        pos = 0
        for pattern in patterns:
            while pos < len(items) and not matches(pattern, items[pos]):
                pos += 1
            self.assertLess(pos, len(items), "%s: %r missing or out of order in the %s %r"
                            % (name, pattern, what, items))
            pos += 1

    def check(self, server, case):
        start = len(server.log())
        result = check_case(self, server, case, self.home_dir.name)
        out = result.stdout.decode("utf-8", "replace")
        err = result.stderr.decode("utf-8", "replace")
        for text in case.not_err:
            self.assertNotIn(text, err, case.name)
        for pattern in case.out_match:
            self.assertRegex(out, pattern, case.name)
        self.assert_in_order(case.name, "commands", case.log_order, log_sequence(server, start))
        pos = 0
        for text in case.out_order:
            found = out.find(text, pos)
            self.assertGreaterEqual(found, 0, "%s: %r missing or out of order" % (case.name, text))
            pos = found + len(text)
        if "--xml" in case.args:
            xml.dom.minidom.parseString(result.stdout)

    def test_cases(self):
        for fixture, (data, rules, version) in FIXTURES.items():
            cases = [c for c in CASES if c.fixture == fixture]
            self.assertTrue(cases, fixture)
            with TestServer(catalog=data, rules=rules, version=version) as server:
                for case in cases:
                    with self.subTest(case.name):
                        self.check(server, case)


if __name__ == "__main__":
    unittest.main(verbosity=2)
