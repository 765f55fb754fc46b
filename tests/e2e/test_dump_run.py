"""End-to-end cases of vexdbdump's run sequence against the test server.

One table of cases: each gives the server rules, the command line, the
expected exit status, texts that must and must not appear in the dump and
on standard error, and statements that must reach the server.  Separate
tests cover what a table row cannot express: output to a full device and to
a pipe, the --log-error file, and the password taken out of the process's
argument vector.
"""
import os
import subprocess
import time
import unittest

from dump_cases import Case, HomeTestCase, check_case_groups, command, environment, run_dump
from harness import TestServer

CATALOG = {"databases": [{"name": "shop", "tables": []}]}

HEADER_START = "-- VexDB dump 10.13  Distrib 5.7.32, for linux-glibc2.12 (x86_64)\n--\n"
FOOTER_END = "/*!40111 SET SQL_NOTES=@OLD_SQL_NOTES */;\n\n-- Dump completed\n"


def without_date(args):
    return ["--skip-dump-date"] + args


def row(name, args, rules=None, **expected):
    """A (catalog, rules, Case) row of the table; the dump date is left out."""
    return CATALOG, rules, Case(name, without_date(args), **expected)


CASES = [
    row("header and footer around an empty database", ["shop"],
        out=[HEADER_START, "-- Host: 127.0.0.1    Database: shop\n",
              "SQL_MODE='NO_AUTO_VALUE_ON_ZERO'", FOOTER_END],
        statements=["/*!40100 SET @@SQL_MODE='' */", "/*!40103 SET TIME_ZONE='+00:00' */"]),
    row("compatible mode reaches the session", ["--compatible=ansi", "shop"],
        out=["SQL_MODE='NO_AUTO_VALUE_ON_ZERO,ANSI'"], not_out=["SET NAMES"],
        statements=["/*!40100 SET @@SQL_MODE='ANSI' */"]),
    row("compact writes neither header nor footer", ["--compact", "shop"],
        not_out=["-- VexDB dump", "SQL_NOTES"]),
    row("tab mode writes nothing to standard output", ["--tab=.", "shop"],
        not_out=["-- VexDB dump", "SQL_NOTES"]),
    row("argument too long after the header", ["shop", "t" * 193], status=3,
        out=[HEADER_START], not_out=["-- Dump completed"],
        err=["is too long, it cannot be name for any table or database."]),
    row("failed session statement ends the run", ["shop"], status=2,
        rules=[{"match": "TIME_ZONE", "error": {"code": 1193, "message": "no zones"}}],
        err=["Couldn't execute '/*!40103 SET TIME_ZONE='+00:00' */': no zones (1193)"],
        not_out=["-- VexDB dump"]),
    row("failed consistency step without forgiveness: no footer",
        ["--single-transaction", "shop"], status=2,
        rules=[{"match": "START TRANSACTION", "error": {"code": 1205, "message": "busy"}}],
        out=[HEADER_START], not_out=["-- Dump completed"],
        err=["Couldn't execute 'START TRANSACTION /*!40100 WITH CONSISTENT SNAPSHOT */': "
              "busy (1205)"]),
    row("ignored error number: closing steps run, status stays 2",
        ["--single-transaction", "--ignore-error=1205", "shop"], status=2,
        rules=[{"match": "START TRANSACTION", "error": {"code": 1205, "message": "busy"}}],
        out=[FOOTER_END], err=["busy (1205)"]),
    row("another error number is not ignored",
        ["--single-transaction", "--ignore-error=1146", "shop"], status=2,
        rules=[{"match": "START TRANSACTION", "error": {"code": 1205, "message": "busy"}}],
        not_out=["-- Dump completed"]),
    row("force lets the closing steps run", ["--single-transaction", "--force", "shop"],
        status=2,
        rules=[{"match": "START TRANSACTION", "error": {"code": 1205, "message": "busy"}}],
        out=[FOOTER_END]),
    row("lock-all-tables takes the read lock", ["--lock-all-tables", "shop"],
        statements=["FLUSH TABLES", "FLUSH TABLES WITH READ LOCK"]),
    row("verbose lines", ["--verbose", "shop"],
        err=["-- Connecting to 127.0.0.1...\n", "-- Disconnecting from 127.0.0.1...\n"]),
]


class RunTest(HomeTestCase):
    def run_dump(self, server, args, **kwargs):
        return run_dump(server, without_date(args), self.home, **kwargs)

    def test_cases(self):
        check_case_groups(self, CASES, self.home)

    def test_full_device_ends_with_write_error(self):
        with TestServer(catalog=CATALOG) as server, open("/dev/full", "w") as full:
            result = self.run_dump(server, ["shop"], capture_output=False, stdout=full,
                                   stderr=subprocess.PIPE)
        self.assertEqual(result.returncode, 5)
        self.assertRegex(result.stderr.decode(), r"vexdbdump: Got errno \d+ on write\n")

    def test_pipe_keeps_status_zero(self):
        with TestServer(catalog=CATALOG) as server:
            dump = subprocess.Popen(command(server, without_date(["shop"])), cwd=self.home,
                                    env=environment(self.home), stdout=subprocess.PIPE)
            reader = subprocess.run(["cat"], stdin=dump.stdout, capture_output=True, timeout=60)
            dump.stdout.close()
            self.assertEqual(dump.wait(60), 0)
        self.assertTrue(reader.stdout.decode().endswith(FOOTER_END))

    def test_log_error_appends(self):
        log = os.path.join(self.home, "errors.log")
        with open(log, "w") as f:
            f.write("earlier line\n")
        with TestServer(catalog=CATALOG, rules=[
                {"match": "TIME_ZONE", "error": {"code": 1193, "message": "no zones"}}]) as server:
            result = self.run_dump(server, ["--log-error=" + log, "shop"])
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stderr, b"")
        with open(log) as f:
            text = f.read()
        self.assertTrue(text.startswith("earlier line\n"), text)
        self.assertIn("no zones (1193)", text)

    def test_password_leaves_the_argument_vector(self):
        with TestServer(catalog=CATALOG, rules=[{"stage": "greeting", "delay": 4}]) as server:
            dump = subprocess.Popen(command(server, without_date(["--password=Secret123", "shop"])),
                                    cwd=self.home, env=environment(self.home),
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            cmdline = b""
            deadline = time.time() + 3
            while time.time() < deadline and b"--password=x\0" not in cmdline:
                time.sleep(0.05)
                with open("/proc/%d/cmdline" % dump.pid, "rb") as f:
                    cmdline = f.read()
            dump.wait(60)
        self.assertIn(b"--password=x\0", cmdline)
        self.assertNotIn(b"Secret123", cmdline)


if __name__ == "__main__":
    unittest.main(verbosity=2)
