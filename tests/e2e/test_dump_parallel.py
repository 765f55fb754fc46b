"""End-to-end cases of --parallel: the dump over several connections is the
serial dump byte for byte (every case below runs with 1, 2 and 8 workers
through check_case, whose server log shows the workers reading the rows),
also in compressed result files and in tab mode; a table that fails in the
middle ends the run with the serial message and status; the workers'
snapshots are opened under the global read lock before the coordinates
are read; each worker takes the tables largest first; a failure stops the
other workers; a spool that cannot be written is a write error; the
workers connect with the main connection's options (TLS, plugin,
compression); the refusals come before any connection; and the private
temporary directory is left behind empty.
"""
import copy
import errno
import gzip
import json
import os
import re
import resource
import shutil
import signal
import subprocess
import unittest

from dump_cases import (DEMO_CATALOG, Case, HomeTestCase, certificates, check_case, row_selects,
                        run_dump, table, without_date)
from harness import TestServer

# Rows of the big table: past the spool's memory bound, so its section
# moves to the temporary file while it is rendered.
BIG_ROWS = 40000


def wide_database():
    """Twenty tables of different sizes (the table status gives each its
    own Data_length, so the hand-out order is not the serial order), one
    big table, a view and a trigger."""
    tables = []
    for i in range(20):
        rows = [[j, "row %d of t%02d with 'quotes' and \\ backslash" % (j, i), j * 0.5]
                for j in range((i * 37) % 120)]
        tables.append({"name": "t%02d" % i, "engine": "VexStore", "charset": "utf8",
                       "data_length": 1000 * ((i * 7) % 20),
                       "columns": [{"name": "id", "type": "int(11)", "nullable": False},
                                   {"name": "note", "type": "varchar(100)"},
                                   {"name": "value", "type": "double"}],
                       "keys": [{"name": "PRIMARY", "kind": "PRIMARY", "columns": ["id"]}],
                       "rows": rows})
    tables.append({"name": "big", "engine": "VexStore", "charset": "utf8",
                   "data_length": 10 ** 9,
                   "columns": [{"name": "id", "type": "int(11)", "nullable": False},
                               {"name": "text", "type": "varchar(200)"}],
                   "keys": [{"name": "PRIMARY", "kind": "PRIMARY", "columns": ["id"]}],
                   "rows": [[j, "%08d %s" % (j, "x" * 100)] for j in range(BIG_ROWS)]})
    return {"name": "wide", "charset": "utf8", "collation": "utf8_general_ci", "tables": tables,
            "views": [{"name": "v_small", "definition": "select `id` AS `id` from `wide`.`t01`",
                       "columns": ["id"], "algorithm": "UNDEFINED", "definer": "root@localhost",
                       "security": "DEFINER", "check_option": "NONE",
                       "character_set_client": "utf8",
                       "collation_connection": "utf8_general_ci"}],
            "triggers": [{"name": "t03_stamp", "table": "t03", "event": "INSERT",
                          "timing": "BEFORE", "statement": "SET NEW.value = 1",
                          "definer": "root@localhost", "sql_mode": "",
                          "character_set_client": "utf8",
                          "collation_connection": "utf8_general_ci",
                          "database_collation": "utf8_general_ci"}]}


def catalog():
    with open(DEMO_CATALOG, encoding="utf-8") as f:
        data = json.load(f)
    data["databases"].append(wide_database())
    return data


CATALOG = catalog()

# Each runs with --parallel=1, 2 and 8 (check_case) and must give the same
# bytes, status and messages.
IDENTITY_CASES = [
    Case("every database", ["--single-transaction", "--all-databases"]),
    Case("XML with stored programs",
         ["--single-transaction", "--all-databases", "--routines", "--events", "--xml"]),
    Case("one global read lock to the end", ["--lock-all-tables", "--databases", "wide", "shop"]),
    Case("coordinates in the snapshot", ["--master-data=2", "--single-transaction",
                                         "--databases", "wide"],
         out=["-- CHANGE MASTER TO MASTER_LOG_FILE="]),
    Case("coordinates under the lock", ["--master-data", "--databases", "wide", "library"]),
    Case("one row per statement, ordered",
         ["--single-transaction", "--skip-extended-insert", "--complete-insert",
          "--order-by-primary", "wide"]),
    Case("compact rows only", ["--single-transaction", "--compact", "--no-create-info", "wide"]),
    Case("structure only", ["--single-transaction", "--no-data", "--add-drop-trigger",
                            "--databases", "wide", "metrics"]),
    Case("named tables keep their order",
         ["--single-transaction", "wide", "t03", "t01", "big", "t00", "v_small"]),
    Case("a condition and hexadecimal", ["--single-transaction", "--where=id<5", "--hex-blob",
                                         "wide"]),
    # Triggers are written with backticks while other workers quote names
    # with double quotes.
    Case("ANSI quotes beside triggers", ["--single-transaction", "--compatible=ansi",
                                         "--databases", "wide", "shop"]),
    Case("an ignored table", ["--single-transaction", "--ignore-table=wide.t02",
                              "--databases", "wide"], not_out=["`t02`"]),
    Case("a refused --parallel=1 rule: both options", ["--single-transaction",
                                                       "--lock-all-tables", "shop"], status=1),
]

T05_SELECT = r"SQL_NO_CACHE \*/ \* FROM `t05`"

# A table that fails in the middle: (rule, case); the serial and the
# parallel runs must agree on everything.
FAILURE_CASES = [
    # The column count, three column definitions, then rows; the server
    # closes the connection after the fifth row.
    ({"match": T05_SELECT, "disconnect_after_packets": 9},
     Case("connection lost in the rows", ["--single-transaction", "wide"], status=3,
          err=[" when dumping table `t05` at row: 5\n"], not_out=["-- Dump completed"])),
    ({"match": T05_SELECT, "error": {"code": 1317, "message": "interrupted"}},
     Case("a failed SELECT ends the run", ["--single-transaction", "wide"], status=2,
          err=["Couldn't execute 'SELECT /*!40001 SQL_NO_CACHE */ * FROM `t05`': "
               "interrupted (1317)"], not_out=["-- Dump completed"])),
    ({"match": T05_SELECT, "error": {"code": 1317, "message": "interrupted"}},
     Case("a failed SELECT under --force: the rest is dumped",
          ["--single-transaction", "--force", "wide"], status=2,
          err=["Got error: 1317: interrupted when retrieving data from server"],
          out=["INSERT INTO `t06`", "-- Dump completed"], not_out=["INSERT INTO `t05`"])),
    ({"match": T05_SELECT, "result": {"columns": ["id"], "rows": [[1]]}},
     Case("a column count other than the structure's", ["--single-transaction", "wide"],
          status=3, err=["Error in field count for table: `t05` !  Aborting.\n"])),
    ({"match": "show create table `t05`", "error": {"code": 1146, "message": "gone"}},
     Case("a failed structure under --force", ["--single-transaction", "--force", "wide"],
          status=2, err=["Couldn't execute 'show create table `t05`': gone (1146)"],
          out=["INSERT INTO `t06`"])),
    ({"match": T05_SELECT, "error": {"code": 1317, "message": "interrupted"}},
     Case("an ignored error number", ["--single-transaction", "--ignore-error=1317", "wide"],
          status=2, out=["INSERT INTO `t06`"])),
]


def worker_connections(log, main):
    return sorted({r["conn"] for r in log if r["conn"] != main and r["command"] == "query"
                   and r["text"].startswith("START TRANSACTION")})


def first_index(log, conn, text):
    return next(i for i, r in enumerate(log) if r["conn"] == conn and r.get("text") == text)


class ParallelTest(HomeTestCase):
    def test_same_bytes_status_and_messages(self):
        with TestServer(catalog=CATALOG) as server:
            for case in IDENTITY_CASES:
                with self.subTest(case.name):
                    check_case(self, server, case, self.home)

    def test_a_table_failing_in_the_middle(self):
        for rule, case in FAILURE_CASES:
            with self.subTest(case.name), TestServer(catalog=CATALOG, rules=[rule]) as server:
                serial = check_case(self, server, case, self.home)
                # The serial message names the table, and the parallel run
                # cleans up its private directory on the error exit too.
                spool_parent = os.path.join(self.home, "spools")
                os.makedirs(spool_parent, exist_ok=True)
                parallel = run_dump(server, ["--parallel=8", "--tmpdir=" + spool_parent]
                                    + case.args, self.home)
                self.assertEqual(parallel.returncode, serial.returncode)
                self.assertEqual(parallel.stderr, serial.stderr)
                self.assertEqual(without_date(parallel.stdout), without_date(serial.stdout))
                self.assertEqual(os.listdir(spool_parent), [])

    def test_snapshots_open_under_the_read_lock_before_the_coordinates(self):
        gtids = copy.deepcopy(CATALOG)
        gtids["variables"].update(gtid_mode="ON", gtid_executed="3e11fa47-71ca-11e1-9e33-"
                                  "c80aa9429562:1-5")
        for consistency in (["--single-transaction", "--master-data=2"],
                            ["--single-transaction", "--set-gtid-purged=ON"],
                            ["--lock-all-tables"]):
            with self.subTest(consistency[1] if len(consistency) > 1 else consistency[0]), \
                    TestServer(catalog=gtids) as server:
                result = run_dump(server, ["--parallel=4"] + consistency + ["--databases", "wide"],
                                  self.home)
                self.assertEqual(result.returncode, 0, result.stderr)
                log = server.log()
                main = next(r["conn"] for r in log
                            if r.get("text") == "FLUSH TABLES WITH READ LOCK")
                workers = worker_connections(log, main)
                self.assertEqual(len(workers), 4)
                # The binary-log position or the GTID set the dump records.
                coordinates = None
                if "--master-data=2" in consistency:
                    coordinates = first_index(log, main, "SHOW MASTER STATUS")
                elif "--set-gtid-purged=ON" in consistency:
                    coordinates = first_index(log, main, "SELECT @@GLOBAL.GTID_EXECUTED")
                for worker in workers:
                    start = next(i for i, r in enumerate(log) if r["conn"] == worker and
                                 r.get("text", "").startswith("START TRANSACTION"))
                    self.assertEqual(log[start].get("read_lock"), main, log[start])
                    if coordinates is not None:
                        self.assertLess(start, coordinates)
                rows = [i for i, r in enumerate(log) if r.get("text", "").startswith("SELECT")
                        and "SQL_NO_CACHE" in r["text"]]
                self.assertEqual(len(rows), 21)
                self.assertTrue(all(log[i]["conn"] in workers for i in rows))
                if coordinates is not None:
                    unlock = first_index(log, main, "UNLOCK TABLES")
                    self.assertLess(coordinates, unlock)
                    self.assertTrue(all(i > unlock for i in rows))
                else:
                    # Held until the end: every row was read under it.
                    self.assertTrue(all(log[i].get("read_lock") == main for i in rows))
                    self.assertFalse(any(r["conn"] == main and r.get("text") == "UNLOCK TABLES"
                                         for r in log))

    def test_largest_tables_are_handed_out_first(self):
        with TestServer(catalog=CATALOG) as server:
            result = run_dump(server, ["--parallel=2", "--single-transaction", "wide"], self.home)
            self.assertEqual(result.returncode, 0, result.stderr)
            # Whatever the timing, each worker reads its tables in the order
            # they are handed out, so largest first on every connection.
            # Handed out in the serial order (by name), the sizes of t00,
            # t01, t02 (0, 7000, 14000) would rise on one of the two.
            sizes = {t["name"]: t["data_length"] for t in wide_database()["tables"]}
            by_worker = {}
            for text, conn in row_selects(server.log()):
                by_worker.setdefault(conn, []).append(re.search(r"FROM `(\w+)`", text).group(1))
            self.assertEqual(sum(len(read) for read in by_worker.values()), len(sizes))
            for conn, read in by_worker.items():
                read = [sizes[name] for name in read]
                self.assertEqual(read, sorted(read, reverse=True), "worker %d" % conn)
            # big has the largest Data_length: it is the first table handed
            # out, so the first its worker reads (which worker logs its
            # SELECT first is timing, and no check of this test).
            self.assertIn("big", {names[0] for names in by_worker.values()})

    def test_spools_past_the_memory_bound_leave_nothing(self):
        spool_parent = os.path.join(self.home, "spools")
        os.makedirs(spool_parent)
        with TestServer(catalog=CATALOG) as server:
            serial = run_dump(server, ["--single-transaction", "wide"], self.home)
            parallel = run_dump(server, ["--parallel=3", "--single-transaction",
                                         "--tmpdir=" + spool_parent, "wide"], self.home)
        self.assertEqual(parallel.returncode, 0, parallel.stderr)
        self.assertGreater(len(serial.stdout), 4 * 1024 * 1024)
        self.assertEqual(without_date(parallel.stdout), without_date(serial.stdout))
        self.assertEqual(os.listdir(spool_parent), [])

    def test_a_spool_that_cannot_be_written_is_a_write_error(self):
        # No file may grow past the limit (RLIMIT_FSIZE; the signal that
        # would end the process is ignored).  Standard output is a pipe,
        # which the limit does not touch.
        def files_up_to(limit):
            def small_files():
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
                resource.setrlimit(resource.RLIMIT_FSIZE, (limit, resource.RLIM_INFINITY))
            return small_files

        def sized(name, rows, size):
            data = table(name, [{"name": "id", "type": "int(11)"},
                                {"name": "note", "type": "varchar(40)"}],
                         [[i, "x" * 30] for i in range(rows)])
            data["data_length"] = size
            return data

        # a, the first table, is handed out last: both workers take b and
        # c first, and each fails when its finished section gives up its
        # memory for a's turn.  Nobody is left to read a.
        nobody_left = {"server": {"version": "5.7.32-vexdb-test"},
                       "databases": [{"name": "d", "charset": "utf8",
                                      "collation": "utf8_general_ci",
                                      "tables": [sized("a", 1, 10), sized("b", 500, 90000),
                                                 sized("c", 500, 80000)]}]}
        # (name, catalog, limit, arguments, text the dump holds)
        cases = [
            # big's section fails once it moves past the memory bound to
            # its temporary file.
            ("a section past the memory bound", CATALOG, 64 * 1024, ["--parallel=3", "wide"],
             b"INSERT INTO `big` VALUES"),
            ("every worker fails while the writer waits for the first table", nobody_left, 0,
             ["--parallel=2", "d"], b"-- Server version"),
        ]
        for name, data, limit, args, holds in cases:
            with self.subTest(name):
                spool_parent = os.path.join(self.home, "spools")
                os.makedirs(spool_parent, exist_ok=True)
                with TestServer(catalog=data) as server:
                    result = run_dump(server, ["--single-transaction", "--tmpdir=" + spool_parent]
                                      + args, self.home, preexec_fn=files_up_to(limit))
                self.assertEqual((result.returncode, result.stderr.decode()),
                                 (5, "vexdbdump: Got errno %d on write\n" % errno.EFBIG))
                self.assertIn(holds, result.stdout)
                self.assertNotIn(b"-- Dump completed", result.stdout)
                self.assertEqual(os.listdir(spool_parent), [])

    @unittest.skipUnless(shutil.which("zstd"), "needs zstd")
    def test_files_are_those_of_the_serial_dump(self):
        # What --result-file and --tab write, which the parallel runs of
        # check_case leave out: every file of the parallel run is the
        # serial run's, compressed files compared decompressed.
        cases = [("gzip result file", "dump.sql.gz",
                  lambda out: ["--result-file=" + out + "/dump.sql.gz"]),
                 ("zstd result file", "dump.sql.zst",
                  lambda out: ["--result-file=" + out + "/dump.sql.zst", "--compress-level=3"]),
                 ("tab mode", "big.txt", lambda out: ["--tab=" + out])]

        def files(directory):
            found = {}
            for name in sorted(os.listdir(directory)):
                path = os.path.join(directory, name)
                if name.endswith(".gz"):
                    with gzip.open(path) as f:
                        found[name] = f.read()
                elif name.endswith(".zst"):
                    found[name] = subprocess.run(["zstd", "-dcq", path], capture_output=True,
                                                 check=True).stdout
                else:
                    with open(path, "rb") as f:
                        found[name] = f.read()
            return found

        with TestServer(catalog=CATALOG) as server:
            for name, holds, where in cases:
                with self.subTest(name):
                    runs = []
                    for parallel in ([], ["--parallel=4"]):
                        out = os.path.join(self.home, name.replace(" ", "-") + str(len(parallel)))
                        os.mkdir(out)
                        result = run_dump(server, parallel + where(out) + [
                            "--single-transaction", "--skip-dump-date", "wide"], self.home)
                        self.assertEqual((result.returncode, result.stderr, result.stdout),
                                         (0, b"", b""), parallel)
                        runs.append(files(out))
                    self.assertIn(holds, runs[0])
                    self.assertEqual(runs[1], runs[0])

    def test_a_failure_stops_the_other_workers(self):
        # t10's rows are held back for longer than the server lives; t05
        # fails before.  The run must not wait for t10: its worker is cut
        # off from the server.  A run that waited would outlast run_dump's
        # limit.
        rules = [{"match": r"SQL_NO_CACHE \*/ \* FROM `t10`", "delay": 3600},
                 {"match": T05_SELECT, "error": {"code": 1317, "message": "interrupted"}}]
        slow_first = copy.deepcopy(CATALOG)
        wide = next(d for d in slow_first["databases"] if d["name"] == "wide")
        next(t for t in wide["tables"] if t["name"] == "t10")["data_length"] = 10 ** 12
        with TestServer(catalog=slow_first, rules=rules) as server:
            result = run_dump(server, ["--parallel=4", "--single-transaction", "wide"], self.home)
            log = server.log()
        self.assertEqual(result.returncode, 2)
        self.assertIn(b"FROM `t05`': interrupted (1317)", result.stderr)
        # The run ended with t10's SELECT, the first handed out, still
        # unanswered: the last its worker sent.
        t10 = next(r for r in log if "FROM `t10`" in r.get("text", ""))
        self.assertEqual([r for r in log if r["conn"] == t10["conn"]][-1], t10)
        self.assertFalse(any("INSERT INTO `t10`" in line for line in
                             result.stdout.decode().splitlines()))

    def test_a_worker_that_cannot_start_ends_the_run(self):
        # The main connection's snapshot opens; the second one, a worker's,
        # is refused.
        # --force changes nothing: the run cannot go on without its workers
        # (and their connections are closed, not left behind).
        rules = [{"match": r"^START TRANSACTION", "skip": 1,
                  "error": {"code": 1227, "message": "denied"}}]
        for extra in ([], ["--force"]):
            with self.subTest(extra=extra):
                spool_parent = os.path.join(self.home, "spools" + "".join(extra))
                os.makedirs(spool_parent)
                with TestServer(catalog=CATALOG, rules=rules) as server:
                    result = run_dump(server, extra + ["--parallel=4", "--single-transaction",
                                                       "--tmpdir=" + spool_parent, "shop"],
                                      self.home)
                    log = server.log()
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stderr.decode(),
                                 "vexdbdump: Couldn't execute 'START TRANSACTION "
                                 "/*!40100 WITH CONSISTENT SNAPSHOT */': denied (1227)\n")
                self.assertNotIn(b"CREATE TABLE", result.stdout)
                self.assertFalse(any(r.get("text", "").startswith("SHOW MASTER STATUS") or
                                     "SQL_NO_CACHE" in r.get("text", "") for r in log))
                self.assertEqual(os.listdir(spool_parent), [])

    def test_workers_connect_as_the_main_connection_does(self):
        # TLS with a verified server, the SHA-256 cache plugin, compression:
        # every worker needs the same options to get in and to read the same.
        certs = certificates()
        data = copy.deepcopy(CATALOG)
        data["users"] = [{"name": "root", "password": "", "plugin": "vexdb_native_password"},
                         {"name": "cs", "password": "pw", "plugin": "caching_sha2_password"}]
        args = ["--user=cs", "--password=pw", "--ssl-mode=VERIFY_CA", "--ssl-ca=" + certs.ca_cert,
                "--compress", "--single-transaction", "--databases", "shop", "wide"]
        with TestServer(catalog=data, tls=certs) as server:
            serial = run_dump(server, args, self.home)
            parallel = run_dump(server, ["--parallel=4"] + args, self.home)
            connects = [r for r in server.log() if r["command"] == "connect"]
        self.assertEqual(serial.returncode, 0, serial.stderr)
        self.assertEqual(parallel.returncode, 0, parallel.stderr)
        self.assertEqual(without_date(parallel.stdout), without_date(serial.stdout))
        self.assertEqual(parallel.stderr, serial.stderr)
        # The serial run's one connection, then the main one and 4 workers.
        self.assertEqual(len(connects), 1 + 1 + 4)
        for connect in connects:
            self.assertEqual((connect["user"], connect["plugin"], connect["tls"],
                              connect["compress"], connect["result"]),
                             ("cs", "caching_sha2_password", True, True, "ok"), connect)

    def test_refusals_come_before_any_connection(self):
        cases = [
            (["--parallel=2", "shop"], "add --single-transaction (or --lock-all-tables)"),
            (["--parallel=4", "--dump-date", "--databases", "shop"],
             "--parallel=4 reads over several connections"),
            (["--parallel=2", "--single-transaction", "--tmpdir=/nonexistent/dir", "shop"],
             "Can't create a temporary directory in '/nonexistent/dir'"),
        ]
        with TestServer(catalog=CATALOG) as server:
            for args, message in cases:
                with self.subTest(args=args):
                    before = len(server.log())
                    result = run_dump(server, args, self.home)
                    self.assertEqual(result.returncode, 1)
                    self.assertIn(message, result.stderr.decode())
                    self.assertEqual(result.stdout, b"")
                    self.assertEqual(server.log()[before:], [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
