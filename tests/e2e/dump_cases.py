"""The shared helpers of the end-to-end tests: the clean environment and the
ways to run vexdbdump, the case table (Case, check_case, check_case_groups),
the dump -> replay -> dump round trip, and the certificate and key fixture.

check_case runs vexdbdump against a test server with a clean home directory
and checks one case of a table: exit status, the dump (an expected file
under expected/, or texts that must and must not appear), standard error,
and the statements the server received during the run.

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

from certs import make_certificates  # noqa: E402
from harness import TestServer  # noqa: E402

PROGRAM = os.environ.get("VEXDBDUMP", "vexdbdump")
LOADER = os.environ.get("VEXDBLOAD", os.path.join(os.path.dirname(PROGRAM), "vexdbload"))
EXPECTED_DIR = os.path.join(HERE, "expected")
SOURCE_DIR = os.environ.get("VEXDB_SOURCE_DIR", os.path.join(HERE, "..", ".."))
BINARY_DIR = os.environ.get("VEXDB_BINARY_DIR", os.path.join(SOURCE_DIR, "build"))
PLUGIN_DIR = os.path.join(BINARY_DIR, "plugins")
DEMO_CATALOG = os.path.join(SOURCE_DIR, "demo", "catalog.json")
UPDATE = os.environ.get("VEXDB_UPDATE_EXPECTED") == "1"
# The one database of the connection tests' catalogs.
CATALOG_DATABASE = {"name": "shop", "tables": []}
DEFAULT_VERSION = "5.7.32-vexdb-test"

DATE_LINE = re.compile(rb"^-- Dump completed on \d{4}-\d\d-\d\d [ \d]\d:\d\d:\d\d$", re.M)

# Variables of the caller's environment that would change where or how the
# program connects, or which option files it reads.
FOREIGN_VARIABLES = ("VEXDB_HOME", "VEXDB_GROUP_SUFFIX", "VEXDB_PWD", "VEXDB_TCP_PORT",
                     "VEXDB_UNIX_PORT", "LIBVEXDB_PLUGINS", "LIBVEXDB_PLUGIN_DIR",
                     "LIBVEXDB_ENABLE_CLEARTEXT_PLUGIN")


def table(name, columns, rows, keys=(), engine="VexStore", charset="utf8"):
    """A table of a test catalog."""
    return {"name": name, "engine": engine, "charset": charset, "columns": columns,
            "keys": list(keys), "rows": rows}


def environment(home, extra=None):
    """The caller's environment with home as HOME (no option files), no
    login-path file, and none of FOREIGN_VARIABLES; then extra on top (a
    value of None removes the variable)."""
    env = dict(os.environ, HOME=home, VEXDB_TEST_LOGIN_FILE=os.path.join(home, "none.cnf"))
    for name in FOREIGN_VARIABLES:
        env.pop(name, None)
    for name, value in (extra or {}).items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = value
    return env


def command(server, args):
    return [PROGRAM, "--host=127.0.0.1", "--port=%d" % server.port, "--user=root"] + list(args)


def run_dump(server, args, home, **kwargs):
    """vexdbdump as root over TCP to server; output as bytes unless kwargs
    say otherwise."""
    kwargs.setdefault("capture_output", True)
    return subprocess.run(command(server, args), cwd=home, env=environment(home), timeout=60,
                          **kwargs)


def run_program(args, home, env=None, **kwargs):
    """vexdbdump with args alone (no server named), in home unless kwargs
    name another cwd."""
    kwargs.setdefault("capture_output", True)
    kwargs.setdefault("cwd", home)
    return subprocess.run([PROGRAM] + list(args), env=environment(home, env), timeout=60,
                          **kwargs)


_connect_home = None


def run_connect(server, args, env=None, host="127.0.0.1", database="shop"):
    """The connection tests' run: vexdbdump with args (which name the user)
    against server over TCP to host, or over the local socket when host is
    "localhost" and no --protocol is given; text output, no dump date.  env
    is added to the clean environment of one empty home shared by the file."""
    global _connect_home
    if _connect_home is None:
        _connect_home = tempfile.TemporaryDirectory(prefix="vexdb-e2e-home-")
    where = ["--host=" + host, "--port=%d" % server.port]
    if host == "localhost" and not any(a.startswith("--protocol") for a in args):
        where.append("--socket=" + server.socket)
    return subprocess.run([PROGRAM] + where + ["--skip-dump-date"] + list(args) + [database],
                          capture_output=True, encoding="utf-8", errors="surrogateescape",
                          timeout=60, env=environment(_connect_home.name, env))


def connect_records(server):
    """The server's log records of logins, in order."""
    return [r for r in server.log() if r["command"] == "connect"]


def check_connect(test, server, args, status=0, err=(), env=None, host="127.0.0.1",
                  logged_by=None):
    """run_connect, asserting the exit status and the texts standard error
    must hold.  Returns the run and the logins the server (or logged_by, a
    server behind the one connected to) logged during it."""
    log = logged_by or server
    before = len(connect_records(log))
    result = run_connect(server, args, env=env, host=host)
    test.assertEqual(result.returncode, status, result.stderr)
    for text in err:
        test.assertIn(text, result.stderr)
    return result, connect_records(log)[before:]


_certificates = None


def certificates():
    """The test certificates and the RSA pair of the SHA-256 plugins
    (certs.make_certificates), made once per test file."""
    global _certificates
    if _certificates is None:
        directory = tempfile.TemporaryDirectory(prefix="vexdb-e2e-certs-")
        _certificates = make_certificates(directory.name)
        _certificates.directory = directory  # removed with the process
    return _certificates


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


def is_sanitized(program):
    """Whether the program was built with AddressSanitizer, which reserves
    far more address space than any limit on it could leave."""
    with open(program, "rb") as f:
        return b"__asan_" in f.read()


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


# The statement that reads a table's rows (into the dump, or in tab mode
# into the server's file).
ROW_SELECT = "SELECT /*!40001 SQL_NO_CACHE */ * "


def row_selects(records):
    """The texts and connections of the row SELECTs among log records."""
    return [(r["text"], r["conn"]) for r in records
            if r["command"] == "query" and r["text"].startswith(ROW_SELECT)]


def check_workers_share(test, records, level, serial_rows, complete, label):
    """What the server logged of a run with `level` workers: the main
    connection logs in first, then the workers (every one of them in a
    complete run), and every table's rows are read on a worker's
    connection; a complete run reads the rows the serial run read."""
    logins = [r["conn"] for r in records if r["command"] == "connect"]
    if complete:
        test.assertEqual(len(logins), 1 + level, "%s: logins %r" % (label, logins))
    else:
        test.assertLessEqual(len(logins), 1 + level, "%s: logins %r" % (label, logins))
    rows = row_selects(records)
    workers = set(logins[1:])
    test.assertEqual([text for text, conn in rows if conn not in workers], [],
                     "%s: rows read off the workers' connections" % label)
    if complete:
        test.assertEqual(sorted(text for text, _ in rows), sorted(serial_rows), label)


def check_parallel_runs(test, server, case, home, serial, serial_records):
    """Runs the case again with each of PARALLEL_LEVELS workers; each run
    must give the serial run's dump, status and standard error, and the
    server's log must show that the workers did the tables' work (the
    serial run's log records are serial_records)."""
    serial_rows = [text for text, _ in row_selects(serial_records)]
    for level in PARALLEL_LEVELS:
        before = len(server.log())
        result = run_dump(server, ["--parallel=%d" % level] + list(case.args), home)
        label = "%s (--parallel=%d)" % (case.name, level)
        test.assertEqual(result.returncode, serial.returncode, label)
        test.assertEqual(without_date(result.stdout), without_date(serial.stdout), label)
        test.assertEqual(result.stderr, serial.stderr, label)
        check_workers_share(test, server.log()[before:], level, serial_rows,
                            serial.returncode == 0, label)


def check_case(test, server, case, home):
    """Runs the case against the running server and asserts on it; returns
    the completed process.  A case that allows --parallel is run again with
    workers (check_parallel_runs)."""
    before = len(server.log())
    result = check_serial_case(test, server, case, home)
    if allows_parallel(case.args, server):
        check_parallel_runs(test, server, case, home, result, server.log()[before:])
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


def check_cases(test, catalog, cases, home, rules=None, then=None):
    """Runs every case against one test server of catalog and rules, each
    as a subtest; then(case, result), when given, checks more of a run."""
    with TestServer(catalog=catalog, rules=rules) as server:
        for case in cases:
            with test.subTest(case.name):
                result = check_case(test, server, case, home)
                if then is not None:
                    then(case, result)


def check_case_groups(test, rows, home):
    """Runs (catalog, rules, Case) rows: consecutive rows with the same
    catalog and rules share one test server."""
    groups = []
    for catalog, rules, case in rows:
        if groups and groups[-1][0] is catalog and groups[-1][1] == rules:
            groups[-1][2].append(case)
        else:
            groups.append((catalog, rules, [case]))
    for catalog, rules, cases in groups:
        check_cases(test, catalog, cases, home, rules)


# Connections the round trip loads each script with through vexdbload.
LOAD_LEVELS = (1, 4)


def run_load(server, args, home, **kwargs):
    """vexdbload as root over TCP to server; output as bytes unless kwargs
    say otherwise."""
    kwargs.setdefault("capture_output", True)
    return subprocess.run([LOADER, "--host=127.0.0.1", "--port=%d" % server.port, "--user=root"]
                          + list(args), cwd=home, env=environment(home), timeout=120, **kwargs)


def load_round_trip(test, version, script, args, home, expected, levels=LOAD_LEVELS,
                    load_args=()):
    """Loads script with vexdbload into an empty server of version, for each
    number of connections of levels, and dumps that again with args: the
    dump must be expected, the date aside."""
    for level in levels:
        with TestServer(catalog={"server": {"version": version}, "databases": []}) as target:
            loaded = run_load(target, ["--parallel=%d" % level] + list(load_args) + [script], home)
            test.assertEqual(loaded.returncode, 0, "--parallel=%d: %r" % (level, loaded.stderr))
            again = run_dump(target, args, home)
        test.assertEqual(again.returncode, 0, again.stderr)
        test.assertEqual(without_date(again.stdout), without_date(expected),
                         "loaded with --parallel=%d" % level)


def round_trip(test, catalog, args, home, source=None):
    """Dumps catalog with args (from the running server source when given,
    else from a server of its own), replays the script into an empty server
    of the same version and dumps that again: both dumps must be the same
    bytes, the date aside.  The script is also loaded over the wire with
    vexdbload (load_round_trip), which must give the same dump.  Returns
    the first dump and the catalog the replayed server holds."""
    version = catalog.get("server", {}).get("version", DEFAULT_VERSION)
    if source is None:
        with TestServer(catalog=catalog) as server:
            first = run_dump(server, args, home)
    else:
        first = run_dump(source, args, home)
    test.assertEqual(first.returncode, 0, first.stderr)
    script = os.path.join(home, "first.sql")
    with open(script, "wb") as f:
        f.write(first.stdout)
    with TestServer(catalog={"server": {"version": version}, "databases": []},
                    replay=[script]) as copy_server:
        second = run_dump(copy_server, args, home)
        copy_server.stop()
        held = copy_server.catalog()
    test.assertEqual(second.returncode, 0, second.stderr)
    test.assertEqual(without_date(second.stdout), without_date(first.stdout))
    load_round_trip(test, version, script, args, home, first.stdout)
    return first.stdout, held


def check_round_trip(test, catalog, args, home):
    """round_trip from a server of its own; returns the first dump."""
    return round_trip(test, catalog, args, home)[0]
