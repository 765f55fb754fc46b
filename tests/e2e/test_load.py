"""End-to-end cases of vexdbload: what a script sends and how a load ends
when a statement is refused, the connection is lost or refused, or the
script is cut short or is no script; scripts read by their content (plain,
gzip, zstd, whatever their names); the same cases over several
connections; the options and the help.
"""
import gzip
import os
import re
import subprocess
import unittest

from dump_cases import (DEMO_CATALOG, HomeTestCase, LOADER, environment, run_dump, run_load,
                        without_date)
from harness import TestServer

SCRIPT = (b"-- a script of one database\n"
          b"CREATE DATABASE d;\n"
          b"USE d;\n"
          b"CREATE TABLE t (x int);\n"
          b"INSERT INTO t VALUES (1);\n"
          b"INSERT INTO t VALUES\n (2);\n"
          b"INSERT INTO t VALUES (3);\n")
SENT = ["CREATE DATABASE d", "USE d", "CREATE TABLE t (x int)", "INSERT INTO t VALUES (1)",
        "INSERT INTO t VALUES\n (2)", "INSERT INTO t VALUES (3)"]
SECOND_ROW = r"VALUES\s+\(2\)"
DUPLICATE = {"match": SECOND_ROW, "error": {"code": 1062, "sqlstate": "23000",
                                            "message": "Duplicate entry '2'"}}
LOST = {"match": SECOND_ROW, "disconnect_after_packets": 0}


class LoadCase:
    """One row of the table: a script (bytes), the loader's options, the
    server's rules; the status, texts standard error must hold, statements
    that must (sent) and must not (not_sent) have reached the server, or
    the exact list of them (exact)."""

    def __init__(self, name, script, args=(), rules=(), status=0, err=(), sent=(), not_sent=(),
                 exact=None, parallel=True):
        self.name, self.script, self.args, self.rules = name, script, list(args), list(rules)
        self.status, self.err, self.sent, self.not_sent = status, err, sent, not_sent
        self.exact, self.parallel = exact, parallel


CASES = [
    LoadCase("every statement once, in order, without comments", SCRIPT, exact=SENT),
    LoadCase("a refused statement ends the load with its line and text", SCRIPT,
             rules=[DUPLICATE], status=2,
             err=["vexdbload: {script}:6: server error 1062 (23000): Duplicate entry '2'\n",
                  "vexdbload: {script}:6: statement: INSERT INTO t VALUES  (2)\n"],
             not_sent=["VALUES (3)"]),
    LoadCase("--force reports a refused statement and goes on; the status stays 2", SCRIPT,
             args=["--force"], rules=[DUPLICATE], status=2,
             err=["vexdbload: {script}:6: server error 1062 (23000): Duplicate entry '2'\n"],
             sent=["INSERT INTO t VALUES (3)"]),
    LoadCase("a lost connection ends the load at once, --force or not", SCRIPT,
             args=["--force"], rules=[LOST], status=2,
             err=["vexdbload: {script}:6: lost the connection to the server: error 2013 "],
             not_sent=["VALUES (3)"]),
    LoadCase("a refused login", SCRIPT, status=2,
             rules=[{"stage": "auth", "error": {"code": 1045, "sqlstate": "28000",
                                                 "message": "Access denied for user 'root'"}}],
             err=["vexdbload: cannot connect to 127.0.0.1: server error 1045 (28000): Access "
                  "denied for user 'root'\n"], exact=[]),
    LoadCase("a script cut inside a string: nothing of the statement is sent",
             SCRIPT + b"INSERT INTO t VALUES ('four;\nfive", status=3,
             err=["vexdbload: {script}:9: the script ends inside a string; it is not sent\n"],
             exact=SENT),
    LoadCase("a script cut between the rows of an INSERT",
             SCRIPT + b"INSERT INTO t VALUES (4),\n(5)", status=3,
             err=["vexdbload: {script}:9: the script ends inside a statement; it is not sent\n"],
             exact=SENT),
    LoadCase("a script cut inside a comment", SCRIPT + b"/* the end", status=3,
             err=["vexdbload: {script}:9: the script ends inside a comment; it is not sent\n"],
             exact=SENT),
    LoadCase("an XML dump is refused before anything is sent",
             b'<?xml version="1.0"?>\n<vexdbdump>\n<database name="d">;\n', status=3,
             err=["vexdbload: {script}: this is an XML dump, not a script of statements; "
                  "vexdbload only loads SQL scripts (dump without --xml)\n"], exact=[]),
    LoadCase("a gzip script, read by its content", gzip.compress(SCRIPT), exact=SENT),
    LoadCase("a gzip script of two members", gzip.compress(SCRIPT[:40]) + gzip.compress(SCRIPT[40:]),
             exact=SENT),
    LoadCase("a compressed XML dump is refused as well",
             gzip.compress(b"<?xml version=\"1.0\"?>\n<vexdbdump/>\n"), status=3,
             err=["this is an XML dump"], exact=[]),
    LoadCase("a cut gzip script: what was whole is sent, then status 3",
             gzip.compress(SCRIPT)[:-12], status=3,
             err=["vexdbload: {script}: the compressed script is cut short\n"]),
    LoadCase("DELIMITER blocks are sent as one statement each",
             b"DELIMITER ;;\nSET @a = 1; SET @b = 2;;\nDELIMITER ;\nSET @c = 3;\n",
             rules=[{"match": "^SET @a = 1; SET @b = 2$", "ok": {}}],
             exact=["SET @a = 1; SET @b = 2", "SET @c = 3"]),
]


class LoadTest(HomeTestCase):
    def write(self, name, data):
        path = os.path.join(self.home, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def check(self, case, level):
        script = self.write("script.sql", case.script)
        with TestServer(rules=case.rules) as server:
            before = len(server.statements())
            result = run_load(server, ["--parallel=%d" % level] + case.args + [script], self.home)
            sent = server.statements()[before:]
        err = result.stderr.decode("utf-8", "replace")
        label = "%s (--parallel=%d)" % (case.name, level)
        self.assertEqual(result.returncode, case.status, "%s: %s" % (label, err))
        for text in case.err:
            self.assertIn(text.format(script=script), err, label)
        for text in case.sent:
            self.assertIn(text, sent, label)
        for text in case.not_sent:
            self.assertFalse(any(text in s for s in sent), "%s: %r was sent" % (label, text))
        if case.exact is not None:
            if level > 1:
                # A worker that took the table runs the script's USE again.
                first = sent.index("USE d") if "USE d" in sent else len(sent)
                sent = sent[:first + 1] + [s for s in sent[first + 1:] if s != "USE d"]
            self.assertEqual(sent, case.exact, label)

    def test_cases(self):
        for case in CASES:
            for level in (1, 4) if case.parallel else (1,):
                with self.subTest(case.name, level=level):
                    self.check(case, level)

    def test_standard_input_and_a_missing_file(self):
        with TestServer() as server:
            result = run_load(server, [], self.home, input=SCRIPT)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(server.statements(), SENT)
            missing = os.path.join(self.home, "missing.sql")
            result = run_load(server, [missing], self.home)
            self.assertEqual(result.returncode, 3)
            self.assertIn(("vexdbload: %s: cannot open the script: No such file or directory\n"
                           % missing).encode(), result.stderr)

    def test_compressed_dumps_load_whatever_their_names(self):
        with TestServer(catalog=DEMO_CATALOG) as source:
            plain = run_dump(source, ["--databases", "shop"], self.home)
            self.assertEqual(plain.returncode, 0, plain.stderr)
            for ending in (".gz", ".zst"):
                with self.subTest(ending):
                    path = os.path.join(self.home, "dump" + ending)
                    made = run_dump(source, ["--result-file=" + path, "--databases", "shop"],
                                    self.home)
                    self.assertEqual(made.returncode, 0, made.stderr)
                    # The name says nothing: the content decides.
                    renamed = os.path.join(self.home, "dump-%s.sql" % ending[1:])
                    os.rename(path, renamed)
                    with TestServer(catalog={"server": {"version": "5.7.32-vexdb-demo"},
                                             "databases": []}) as target:
                        loaded = run_load(target, [renamed], self.home)
                        self.assertEqual(loaded.returncode, 0, loaded.stderr)
                        again = run_dump(target, ["--databases", "shop"], self.home)
                    self.assertEqual(without_date(again.stdout), without_date(plain.stdout))

    def test_parallel_load_uses_its_connections(self):
        tables = b"".join(b"DROP TABLE IF EXISTS t%d;\nCREATE TABLE t%d (x int);\n"
                          b"INSERT INTO t%d VALUES (%d);\n" % (i, i, i, i) for i in range(8))
        script = self.write("tables.sql", b"/*!40101 SET NAMES utf8 */;\nCREATE DATABASE d;\n"
                                          b"USE d;\n" + tables + b"SELECT 'the end';\n")
        with TestServer() as server:
            result = run_load(server, ["--parallel=4", script], self.home)
            self.assertEqual(result.returncode, 0, result.stderr)
            log = server.log()
        logins = [r["conn"] for r in log if r["command"] == "connect"]
        self.assertEqual(len(logins), 4)
        by_connection = {conn: [r["text"] for r in log if r["conn"] == conn and
                                r["command"] == "query"] for conn in logins}
        main = by_connection.pop(logins[0])
        self.assertEqual(main[:3], ["/*!40101 SET NAMES utf8 */", "CREATE DATABASE d", "USE d"])
        self.assertEqual(main[-1], "SELECT 'the end'")
        for statements in by_connection.values():
            # A worker replays the header's setting first, and the script's
            # USE before its first table.
            self.assertEqual(statements[0], "/*!40101 SET NAMES utf8 */")
            if len(statements) > 1:
                self.assertEqual(statements[1], "USE d")
        sent = [s for statements in [main] + list(by_connection.values()) for s in statements]
        for i in range(8):
            self.assertEqual(sent.count("INSERT INTO t%d VALUES (%d)" % (i, i)), 1)

    def test_options(self):
        cases = [
            (["--help"], 0, "Usage: vexdbload [OPTIONS] [FILE...]"),
            (["--version"], 0, "vexdbload  Ver "),
            (["--no-such-option"], 1, "unknown option '--no-such-option'"),
            (["--default-character-set=nosuchset", "x"], 1, "nosuchset"),
        ]
        for args, status, text in cases:
            with self.subTest(args):
                result = subprocess.run([LOADER, "--no-defaults"] + args, capture_output=True,
                                        env=environment(self.home), timeout=60, cwd=self.home,
                                        input=b"")
                self.assertEqual(result.returncode, status, result.stderr)
                out = (result.stdout + result.stderr).decode("utf-8", "replace")
                self.assertIn(text, out)

    def test_option_groups_are_client_and_vexdbload(self):
        with TestServer() as server:
            with open(os.path.join(self.home, ".zq.cnf"), "w") as f:
                f.write("[client]\nuser=root\nhost=127.0.0.1\n[vexdbload]\nport=%d\nforce\n"
                        "[vexdbdump]\nport=1\n" % server.port)
            script = self.write("script.sql", SCRIPT)
            result = subprocess.run([LOADER, script], capture_output=True, cwd=self.home,
                                    env=environment(self.home), timeout=60)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(server.statements(), SENT)
            connect = [r for r in server.log() if r["command"] == "connect"][0]
            self.assertEqual(connect.get("user"), "root")


if __name__ == "__main__":
    unittest.main(verbosity=2)
