"""Shared runner of the end-to-end dump cases: runs vexdbdump against a test
server with a clean home directory and checks one case of a table: exit
status, the dump (an expected file under expected/, or texts that must and
must not appear), standard error, and the statements the server received
during the run.

An expected file holds the dump with the date of its last line written as
"<date>".  VEXDB_UPDATE_EXPECTED=1 rewrites the expected files from the
program's output instead of comparing (review every changed line before
committing it).
"""
import os
import re
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "server"))

PROGRAM = os.environ.get("VEXDBDUMP", "vexdbdump")
EXPECTED_DIR = os.path.join(HERE, "expected")
SOURCE_DIR = os.environ.get("VEXDB_SOURCE_DIR", os.path.join(HERE, "..", ".."))
DEMO_CATALOG = os.path.join(SOURCE_DIR, "demo", "catalog.json")
UPDATE = os.environ.get("VEXDB_UPDATE_EXPECTED") == "1"

DATE_LINE = re.compile(rb"^-- Dump completed on \d{4}-\d\d-\d\d [ \d]\d:\d\d:\d\d$", re.M)


def table(name, columns, rows, keys=(), engine="VexStore", charset="utf8"):
    """A table of a test catalog."""
    return {"name": name, "engine": engine, "charset": charset, "columns": columns,
            "keys": list(keys), "rows": rows}


def environment(home):
    env = dict(os.environ, HOME=home, VEXDB_TEST_LOGIN_FILE=os.path.join(home, "none.cnf"))
    for name in ("VEXDB_HOME", "VEXDB_GROUP_SUFFIX", "VEXDB_PWD"):
        env.pop(name, None)
    return env


def command(server, args):
    return [PROGRAM, "--host=127.0.0.1", "--port=%d" % server.port, "--user=root"] + list(args)


def run_dump(server, args, home, **kwargs):
    kwargs.setdefault("capture_output", True)
    return subprocess.run(command(server, args), cwd=home, env=environment(home), timeout=60,
                          **kwargs)


def read_text(path):
    """The whole of a UTF-8 file written by a run (tab mode)."""
    with open(path, encoding="utf-8") as f:
        return f.read()


class HomeTestCase(unittest.TestCase):
    """A test case whose tests each run in a fresh, empty home directory
    (self.home), so that no option file of the machine takes part."""

    def setUp(self):
        self.home_dir = tempfile.TemporaryDirectory()
        self.home = self.home_dir.name

    def tearDown(self):
        self.home_dir.cleanup()


def without_date(dump):
    return DATE_LINE.sub(b"-- Dump completed on <date>", dump)


class Case:
    """One row of a case table.  `expected` names a file of expected/;
    out/not_out/err are texts (str) that must or must not appear;
    statements/not_statements are texts that must or must not be among the
    statements the server received (a str is a substring test, a
    re.Pattern a search)."""

    def __init__(self, name, args, status=0, expected=None, out=(), not_out=(), err=(),
                 statements=(), not_statements=(), exact_statements=None):
        self.name, self.args, self.status, self.expected = name, args, status, expected
        self.out, self.not_out, self.err = out, not_out, err
        self.statements, self.not_statements = statements, not_statements
        self.exact_statements = exact_statements


def matches(pattern, text):
    if isinstance(pattern, re.Pattern):
        return pattern.search(text) is not None
    return pattern in text


# Worker counts every case that allows --parallel is run with again: the
# bytes, the status and the messages must be those of the serial run.
PARALLEL_LEVELS = (2, 8)
# Options under which --parallel is allowed (one consistent view).
CONSISTENT_OPTIONS = re.compile(r"^(--single-transaction|--lock-all-tables|-x|--master-data"
                                r"(=.*)?|--dump-slave(=.*)?)$")
# Options whose output goes to files a second run would overwrite, or whose
# progress lines name each connection.
UNREPEATABLE_OPTIONS = re.compile(r"^(--result-file|-r|--tab|-T|--log-error|--verbose|-v|"
                                  r"--parallel)")


def allows_parallel(args, server):
    """True for a case that --parallel may be added to and that gives the
    same answers when run again (no rule that counts its matches)."""
    counted = any("times" in rule or "skip" in rule for rule in server.rules)
    return not counted and any(CONSISTENT_OPTIONS.match(a) for a in args) and \
        not any(UNREPEATABLE_OPTIONS.match(a) for a in args)


def check_parallel_runs(test, server, case, home, serial):
    """Runs the case again with each of PARALLEL_LEVELS workers; each run
    must give the serial run's dump, status and standard error."""
    for level in PARALLEL_LEVELS:
        result = run_dump(server, ["--parallel=%d" % level] + list(case.args), home)
        label = "%s (--parallel=%d)" % (case.name, level)
        test.assertEqual(result.returncode, serial.returncode, label)
        test.assertEqual(without_date(result.stdout), without_date(serial.stdout), label)
        test.assertEqual(result.stderr, serial.stderr, label)


def check_case(test, server, case, home):
    """Runs the case against the running server and asserts on it; returns
    the completed process.  A case that allows --parallel is run again with
    workers (check_parallel_runs)."""
    result = check_serial_case(test, server, case, home)
    if allows_parallel(case.args, server):
        check_parallel_runs(test, server, case, home, result)
    return result


def check_serial_case(test, server, case, home):
    before = len(server.statements())
    result = run_dump(server, case.args, home)
    sent = server.statements()[before:]
    out = result.stdout.decode("utf-8", "replace")
    err = result.stderr.decode("utf-8", "replace")
    test.assertEqual(result.returncode, case.status, "%s: %s" % (case.name, err))
    if case.expected:
        path = os.path.join(EXPECTED_DIR, case.expected)
        if UPDATE:
            with open(path, "wb") as f:
                f.write(without_date(result.stdout))
        with open(path, "rb") as f:
            expected = f.read()
        test.assertEqual(without_date(result.stdout), expected, case.name)
    for text in case.out:
        test.assertIn(text, out, case.name)
    for text in case.not_out:
        test.assertNotIn(text, out, case.name)
    for text in case.err:
        test.assertIn(text, err, case.name)
    for pattern in case.statements:
        test.assertTrue(any(matches(pattern, s) for s in sent),
                        "%s: no statement %r in %r" % (case.name, pattern, sent))
    for pattern in case.not_statements:
        test.assertFalse(any(matches(pattern, s) for s in sent),
                         "%s: statement %r was sent" % (case.name, pattern))
    if case.exact_statements is not None:
        test.assertEqual(sent, case.exact_statements, case.name)
    return result
