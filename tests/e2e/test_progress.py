"""End-to-end cases of --progress against the test server, on a real
terminal: the dump runs in a tmux pane with its output redirected to a
file, while the server holds back the rows of a large table, so the pane
shows the progress line (database, table k of n, rows of the estimated
"~" count, rows/s, MiB/s, elapsed); at the end the line is erased, and
with --verbose every message starts on a clean line.  With standard error
a pipe nothing is printed, even with --progress, and neither when the dump
itself goes to the terminal, with --parallel, with --skip-progress or with
--verbose alone; the dump runs to its end and is the same bytes in every
run, also into a compressed result file.  The loader's line (script,
statements, MiB, the table or the tables being loaded, MiB/s) shows on a
terminal over one connection and over four, and is erased at the end; on a
pipe nothing.
"""
import os
import re
import shlex
import shutil
import subprocess
import time
import unittest

from dump_cases import (LOADER, PROGRAM, HomeTestCase, command, environment, run_dump, run_load,
                        table, without_date)
from harness import TestServer

ROWS = 100000
CATALOG = {
    "users": [{"name": "root", "password": "", "plugin": "vexdb_native_password"}],
    "databases": [{"name": "shop", "tables": [
        table("big", [{"name": "id", "type": "int(11)"}, {"name": "name", "type": "varchar(40)"}],
              [[i, "name %d" % i] for i in range(ROWS)]),
        table("small", [{"name": "id", "type": "int(11)"}], [[1], [2]])]}]}
# The rows of the large table come only after a pause: time to see the line.
RULES = [{"match": r"SQL_NO_CACHE \*/ \* FROM `big`", "delay": 1.5}]
LINE = re.compile(r"shop: table 1 of 2 \(big\): \d+ of ~%d rows, \d+ rows/s, \d+\.\d\d MiB/s, "
                  r"\d+:\d\d:\d\d" % ROWS)
DONE = re.compile(r"^EXIT=(\d+)$", re.M)
# The loader's line: the script, statements sent, MiB read, the table, MiB/s.
LOAD_LINE = re.compile(r"load\.sql: \d+ statements, \d+\.\d MiB, (t\d|\d+ tables), "
                       r"\d+\.\d MiB/s")
LOAD_SCRIPT = b"CREATE DATABASE IF NOT EXISTS d;\nUSE d;\n" + b"".join(
    b"DROP TABLE IF EXISTS t%d;\nCREATE TABLE t%d (x int);\nINSERT INTO t%d VALUES (1);\n"
    b"INSERT INTO t%d VALUES (2);\n" % (i, i, i, i) for i in range(4))


@unittest.skipUnless(shutil.which("tmux"), "needs tmux")
class ProgressTest(HomeTestCase):
    def setUp(self):
        super().setUp()
        self.runs = 0
        self.socket = None

    def tearDown(self):
        self.stop_terminal()
        super().tearDown()

    def stop_terminal(self):
        if self.socket:
            subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True)
            self.socket = None

    def pane(self):
        return subprocess.run(["tmux", "-L", self.socket, "capture-pane", "-p", "-t", "dump"],
                              capture_output=True, text=True).stdout

    def run_in_terminal(self, server, args, output, argv=None):
        """Runs the dump (or the command argv) on a terminal; returns every
        pane seen while it ran and the last one."""
        env = environment(self.home)
        line = " ".join(shlex.quote(a) for a in ["env", "HOME=" + env["HOME"],
                        "VEXDB_TEST_LOGIN_FILE=" + env["VEXDB_TEST_LOGIN_FILE"]]
                        + (argv or command(server, args)))
        redirect = " > " + shlex.quote(output) if output else ""
        shell = "%s%s; echo EXIT=$?; sleep 600" % (line, redirect)
        # A tmux server of its own for each run.
        self.runs += 1
        self.socket = "vexdbdump-progress-%d-%d" % (os.getpid(), self.runs)
        subprocess.run(["tmux", "-L", self.socket, "new-session", "-d", "-s", "dump",
                        "-x", "200", "-y", "40", shell], check=True, timeout=30)
        seen = []
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            seen.append(self.pane())
            if DONE.search(seen[-1]):
                break
            time.sleep(0.1)
        self.stop_terminal()
        return seen, seen[-1]

    def read(self, path):
        with open(path, "rb") as f:
            return f.read()

    def test_line_on_a_terminal_and_nothing_on_a_pipe(self):
        with TestServer(catalog=CATALOG, rules=RULES) as server:
            reference = run_dump(server, ["shop"], self.home)
            self.assertEqual((reference.returncode, reference.stderr), (0, b""))
            # A pipe is not a terminal: nothing, even when asked for.
            asked = run_dump(server, ["--progress", "shop"], self.home)
            self.assertEqual((asked.returncode, asked.stderr), (0, b""))
            self.assertEqual(without_date(asked.stdout), without_date(reference.stdout))

            for name, args in [("by default", ["shop"]), ("asked for", ["--progress", "shop"])]:
                with self.subTest(name):
                    output = os.path.join(self.home, "terminal.sql")
                    seen, last = self.run_in_terminal(server, args, output)
                    self.assertTrue(any(LINE.search(p) for p in seen), seen[-3:])
                    self.assertEqual(DONE.search(last).group(1), "0")
                    # Erased at the end: the shell's line took its place.
                    self.assertNotIn("rows/s", last)
                    self.assertEqual(last.strip(), "EXIT=0")
                    self.assertEqual(without_date(self.read(output)),
                                     without_date(reference.stdout))

            # Kept off: the dump runs to its end on the terminal all the
            # same, and writes the same bytes.
            snapshot = run_dump(server, ["--single-transaction", "shop"], self.home)
            self.assertEqual((snapshot.returncode, snapshot.stderr), (0, b""))
            for name, args, same_as in [
                    ("switched off", ["--skip-progress", "shop"], reference),
                    # The line follows one table at a time, which the
                    # workers do not.
                    ("kept off by --parallel",
                     ["--progress", "--parallel=2", "--single-transaction", "shop"], snapshot)]:
                with self.subTest(name):
                    output = os.path.join(self.home, "off.sql")
                    seen, last = self.run_in_terminal(server, args, output)
                    self.assertFalse(any("rows/s" in p for p in seen))
                    self.assertEqual(last.strip(), "EXIT=0")
                    self.assertEqual(without_date(self.read(output)),
                                     without_date(same_as.stdout))

            with self.subTest("dump on the terminal itself"):
                seen, last = self.run_in_terminal(server, ["--progress", "--compact", "shop"],
                                                  None)
                self.assertFalse(any("rows/s" in p for p in seen))
                self.assertIn("EXIT=0", last)

    def test_messages_never_mix_with_the_line(self):
        with TestServer(catalog=CATALOG, rules=RULES) as server:
            reference = run_dump(server, ["--skip-dump-date", "shop"], self.home)
            # --verbose alone keeps the line off; with --progress both show,
            # and each message erases the line before it is printed.
            seen, last = self.run_in_terminal(
                server, ["--verbose", "--skip-dump-date", "shop"],
                os.path.join(self.home, "verbose.sql"))
            self.assertFalse(any("rows/s" in p for p in seen))
            lines = [line for line in last.splitlines() if line.strip()]
            self.assertEqual(lines[-1], "EXIT=0")
            self.assertIn("-- Retrieving rows...", lines)
            self.assertEqual(self.read(os.path.join(self.home, "verbose.sql")), reference.stdout)
            path = os.path.join(self.home, "both.sql.zst")
            seen, last = self.run_in_terminal(
                server, ["--verbose", "--progress", "--skip-dump-date", "--result-file=" + path,
                         "shop"], os.path.join(self.home, "both.out"))
            self.assertTrue(any(LINE.search(p) for p in seen))
            lines = [line for line in last.splitlines() if line.strip()]
            self.assertEqual(lines[-1], "EXIT=0")
            for line in lines[:-1]:
                self.assertTrue(line.startswith("-- "), line)
                self.assertNotIn("rows/s", line)
            unpacked = subprocess.run(["zstd", "-dcq", path], capture_output=True,
                                      check=True).stdout
            self.assertEqual(unpacked, reference.stdout)

    def test_loader_line_on_a_terminal_only(self):
        script = os.path.join(self.home, "load.sql")
        with open(script, "wb") as f:
            f.write(LOAD_SCRIPT)
        where = [LOADER, "--host=127.0.0.1", "--user=root"]
        for level in (1, 4):
            with self.subTest(parallel=level):
                # Each statement costs the server time: the line has time to show.
                with TestServer(statement_delay=0.15) as server:
                    argv = where + ["--port=%d" % server.port, "--parallel=%d" % level, script]
                    seen, last = self.run_in_terminal(server, None, None, argv=argv)
                    self.assertTrue(any(LOAD_LINE.search(p) for p in seen), seen[-3:])
                    self.assertEqual(DONE.search(last).group(1), "0")
                    self.assertEqual(last.strip(), "EXIT=0")
                    asked = run_load(server, ["--progress", script], self.home)
                    self.assertEqual((asked.returncode, asked.stderr), (0, b""))

    def test_no_usable_estimate_shows_the_rows_alone(self):
        # The table status says 0 rows, or fewer than the rows that come;
        # the rows come slowly enough to be seen as they are counted.
        rows_alone = re.compile(r"shop: table 1 of 2 \(big\): (\d+) rows, \d+ rows/s")
        for estimate in (0, 10):
            status = {"match": r"^show table status like 'big'$", "times": 1,
                      "result": {"columns": ["Name", "Rows"], "rows": [["big", estimate]]}}
            with self.subTest(estimate=estimate), \
                    TestServer(catalog=CATALOG, rules=RULES + [status], row_delay=0.00002) as server:
                seen, last = self.run_in_terminal(server, ["shop"],
                                                  os.path.join(self.home, "estimate.sql"))
                self.assertEqual(DONE.search(last).group(1), "0")
                counted = [int(m.group(1)) for m in map(rows_alone.search, seen) if m]
                self.assertTrue(any(rows > estimate for rows in counted), seen[-3:])
                self.assertFalse(any(" of ~0 " in p for p in seen))
                for pane in seen:
                    found = re.search(r"(\d+) of ~%d rows" % estimate, pane)
                    self.assertTrue(not found or int(found.group(1)) <= estimate, pane)


if __name__ == "__main__":
    unittest.main(verbosity=2)
