"""End-to-end cases of a dump that cannot have what it asks for, and of a
dump cut short by a signal.

Limits: the dump of a catalog with many rows and one large value runs
under a table of address-space limits (under AddressSanitizer, which
reserves more address space than they leave, limits on the largest
allocation instead) and of process-count limits (run as
a user of its own whose process count is at its limit, or a few above, so
that no thread, or only a few, can be made), serially and with
--parallel=4.  Each run ends with the whole dump (the same bytes as
without a limit) or with a status of 2 to 4 and a message, never by a
signal or an exception; where the outcome is certain (how many threads
there are room for), the case says which.

Signals: SIGTERM, SIGINT and SIGHUP while the rows come slowly from the
server, serially and with --parallel=4: the message, the status of the
signal, no "Dump completed" line and nothing left in the --tmpdir
directory; also while the dump waits for a server that holds its rows back
and for a reader that has stopped reading.  An ignored SIGHUP (nohup)
stays ignored, and a reader that goes away is a failed write (status 5),
as it always was: SIGPIPE is ignored.
"""
import os
import pwd
import re
import resource
import signal
import subprocess
import tempfile
import time
import unittest

from dump_cases import HomeTestCase, PROGRAM, command, environment, is_sanitized, table, \
    without_date
from harness import TestServer

# Rows of some batches of the row path's helpers, a value of 2 MB, and
# tables enough for four workers.
CATALOG = {"databases": [{"name": "big", "charset": "utf8mb4", "collation": "utf8mb4_general_ci",
                          "tables": [table("t%d" % k, [{"name": "id", "type": "int(11)"},
                                                       {"name": "b", "type": "longtext"}],
                                           [[i, "value %d of t%d " % (i, k) * 8]
                                            for i in range(3000)])
                                     for k in range(4)] +
                          [table("large", [{"name": "b", "type": "longtext"}],
                                 [["x" * (2 * 1024 * 1024)]])]}]}
ARGS = ["--single-transaction", "--max_allowed_packet=64M", "big"]
MODES = [("serial", []), ("--parallel=4", ["--parallel=4"])]

# Address-space limits in KiB: from too little for a thread's stack to
# enough for the whole dump.
ADDRESS_SPACE_LIMITS = [20000, 30000, 40000, 50000, 60000, 120000, 160000, 240000]
# Under AddressSanitizer, which cannot run under such a limit: the largest
# allocation its allocator grants, in MiB (it then returns null).
ALLOCATION_LIMITS = [1, 2, 4, 8]
# The sanitizer's own line when it refuses an allocation.
REFUSED_BY_SANITIZER = re.compile(r"^==\d+==WARNING: AddressSanitizer failed to allocate "
                                  r"0x[0-9a-f]+ bytes\n", re.M)

# Threads the process may make beside itself, and what follows for each
# mode: None for the whole dump with nothing on standard error, else the
# status and the one line on standard error (the dump itself is then
# empty or whole, as the case says).
PROCESS_CASES = [
    ("no thread", 0, {"serial": None,
                      "--parallel=4": (2, "vexdbdump: Couldn't start the workers of --parallel: "
                                          "no thread could be made (Errcode: 11 - Resource "
                                          "temporarily unavailable)\n", b"")}),
    ("one thread", 1, {"serial": None,
                       "--parallel=4": (0, "vexdbdump: [Warning] --parallel=4: only 1 of 4 "
                                           "worker threads could be made (Errcode: 11 - Resource "
                                           "temporarily unavailable); the dump goes on with 1\n",
                                        None)}),
    ("two threads", 2, {"serial": None,
                        "--parallel=4": (0, "vexdbdump: [Warning] --parallel=4: only 2 of 4 "
                                            "worker threads could be made (Errcode: 11 - "
                                            "Resource temporarily unavailable); the dump goes on "
                                            "with 2\n", None)}),
]


def own_user():
    """A user id that no account and no process has, for a process count
    that is this test's alone; None when this process cannot become
    another user."""
    if os.geteuid() != 0:
        return None
    taken = set()
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                taken.add(os.stat("/proc/" + entry).st_uid)
            except OSError:
                pass
    for uid in range(61000 + os.getpid() % 3000, 65000):
        try:
            pwd.getpwuid(uid)
        except KeyError:
            if uid not in taken:
                return uid
    return None


def check_ended_well(test, result, whole):
    """The run ended with the whole dump, or with a status of 2 to 4 and a
    message; never by a signal, an exception or a sanitizer."""
    err = REFUSED_BY_SANITIZER.sub("", result.stderr.decode("utf-8", "replace"))
    test.assertGreaterEqual(result.returncode, 0, err)
    for text in ("terminate called", "Sanitizer", "runtime error"):
        test.assertNotIn(text, err)
    if result.returncode == 0:
        test.assertEqual(without_date(result.stdout), whole)
    else:
        test.assertIn(result.returncode, (2, 3, 4), err)
        test.assertTrue(err.startswith("vexdbdump: "), err)
        test.assertNotIn(b"-- Dump completed", result.stdout)


def last_connection(server):
    """The highest connection number the server's log holds so far."""
    return max((r["conn"] for r in server.log()), default=0)


def wait_for(server, text, dump, after):
    """Waits until the server has received a statement holding text on a
    connection numbered above `after`, that is one the dump made (or the
    dump has ended, which the caller then finds out).  The connections of
    a dump ended before may still have statements logged after it died."""
    while dump.poll() is None and not any(
            r["conn"] > after and r["command"] == "query" and text in r.get("text", "")
            for r in server.log()):
        time.sleep(0.01)


def default_signals():
    """The child starts with the three signals at their default action,
    whatever its parent ignores."""
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(number, signal.SIG_DFL)


class LimitsTest(HomeTestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = TestServer(catalog=CATALOG).start()
        home = tempfile.TemporaryDirectory()
        whole = subprocess.run(command(cls.server, ARGS), cwd=home.name,
                               env=environment(home.name), capture_output=True, timeout=120)
        home.cleanup()
        assert whole.returncode == 0, whole.stderr
        cls.whole = without_date(whole.stdout)

    @classmethod
    def tearDownClass(cls):
        cls.server.cleanup()

    def run_limited(self, args, preexec, home, extra=None):
        return subprocess.run(command(self.server, args), cwd=home, env=environment(home, extra),
                              capture_output=True, timeout=300, preexec_fn=preexec)

    @unittest.skipIf(is_sanitized(PROGRAM), "AddressSanitizer reserves more address space than "
                     "these limits leave: tools/test.sh runs these cases on its Clang build")
    def test_address_space_limits(self):
        for limit in ADDRESS_SPACE_LIMITS:
            for mode, options in MODES:
                with self.subTest(limit_kib=limit, mode=mode):
                    size = limit * 1024
                    result = self.run_limited(
                        options + ARGS,
                        lambda: resource.setrlimit(resource.RLIMIT_AS, (size, size)), self.home)
                    check_ended_well(self, result, self.whole)

    @unittest.skipUnless(is_sanitized(PROGRAM), "without AddressSanitizer the address-space "
                         "limits stand for these")
    def test_allocation_limits_under_the_sanitizer(self):
        for limit in ALLOCATION_LIMITS:
            options = os.environ.get("ASAN_OPTIONS", "")
            extra = {"ASAN_OPTIONS": options + ":allocator_may_return_null=1:"
                                               "max_allocation_size_mb=%d" % limit}
            for mode, mode_options in MODES:
                with self.subTest(limit_mib=limit, mode=mode):
                    result = self.run_limited(mode_options + ARGS, None, self.home, extra)
                    check_ended_well(self, result, self.whole)

    def test_process_count_limits(self):
        uid = own_user()
        if uid is None:
            self.skipTest("running as another user needs root, and a user id no one has")
        # The user of its own reaches its home and its temporary directory.
        home = os.path.join(self.home, "user")
        os.mkdir(home)
        os.chown(home, uid, uid)
        os.chmod(self.home, 0o755)
        # LeakSanitizer looks for leaks from a thread of its own.
        extra = {"ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0"}
        for name, threads, outcomes in PROCESS_CASES:
            for mode, options in MODES:
                with self.subTest(name, mode=mode):
                    def as_own_user():
                        # The process itself and `threads` more.
                        resource.setrlimit(resource.RLIMIT_NPROC, (1 + threads, 1 + threads))
                        os.setgroups([])
                        os.setgid(uid)
                        os.setuid(uid)
                    result = self.run_limited(options + ["--tmpdir=" + home] + ARGS, as_own_user,
                                              home, extra)
                    check_ended_well(self, result, self.whole)
                    expected = outcomes[mode]
                    if expected is None:
                        self.assertEqual((result.returncode, result.stderr), (0, b""))
                        continue
                    status, message, output = expected
                    self.assertEqual((result.returncode, result.stderr.decode()),
                                     (status, message))
                    if output is not None:
                        self.assertEqual(result.stdout, output)
                    self.assertEqual(os.listdir(home), [])


# Tables whose rows come slowly: the signal comes while they are read.
SLOW_CATALOG = {"databases": [{"name": "slow", "tables": [
    table("t%d" % k, [{"name": "id", "type": "int(11)"}, {"name": "v", "type": "varchar(200)"}],
          [[i, "row %d " % i * 20] for i in range(400)]) for k in range(4)]}]}
SLOW_ARGS = ["--single-transaction", "slow"]
ROWS_SELECT = "SQL_NO_CACHE */ * FROM `t"


class SignalsTest(HomeTestCase):
    def start(self, server, args, preexec=default_signals, stdout=None):
        """Starts the dump; its output goes to self.output unless stdout
        says otherwise."""
        self.before = last_connection(server)
        self.spools = os.path.join(self.home, "spools")
        os.makedirs(self.spools, exist_ok=True)
        self.output = os.path.join(self.home, "dump.sql")
        with open(self.output, "wb") as output:
            return subprocess.Popen(command(server, ["--tmpdir=" + self.spools] + args),
                                    cwd=self.home, env=environment(self.home),
                                    stdout=stdout or output, stderr=subprocess.PIPE,
                                    preexec_fn=preexec)

    def written(self):
        with open(self.output, "rb") as f:
            return f.read()

    def check_ended_by(self, dump, number, out=None):
        more, err = dump.communicate(timeout=120)
        self.assertEqual(dump.returncode, -number, err)
        self.assertEqual(err.decode(),
                         "vexdbdump: Got signal %d: the dump is incomplete\n" % number)
        out = self.written() if out is None else out + more
        self.assertNotIn(b"-- Dump completed", out)
        self.assertEqual(os.listdir(self.spools), [])

    def test_a_signal_while_the_rows_come(self):
        with TestServer(catalog=SLOW_CATALOG, row_delay=0.002) as server:
            for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
                for mode, options in MODES:
                    with self.subTest(signal=signal.Signals(number).name, mode=mode):
                        dump = self.start(server, options + SLOW_ARGS)
                        wait_for(server, ROWS_SELECT, dump, self.before)
                        dump.send_signal(number)
                        self.check_ended_by(dump, number)

    def test_a_signal_while_the_dump_waits(self):
        # The server holds the rows back for ten minutes: the dump waits
        # on a connection, and is not waited for.
        held = [{"match": r"SQL_NO_CACHE \*/ \* FROM `t1`", "delay": 600}]
        with TestServer(catalog=SLOW_CATALOG, rules=held) as server:
            for mode, options in MODES:
                with self.subTest("on the server", mode=mode):
                    dump = self.start(server, options + SLOW_ARGS)
                    wait_for(server, "FROM `t1`", dump, self.before)
                    dump.send_signal(signal.SIGTERM)
                    self.check_ended_by(dump, signal.SIGTERM)
        # A reader that stops after the first bytes: the dump fills the
        # pipe and waits to write.
        with TestServer(catalog=CATALOG) as server:
            for mode, options in MODES:
                with self.subTest("on the output", mode=mode):
                    dump = self.start(server, options + ARGS, stdout=subprocess.PIPE)
                    first = dump.stdout.read(1024)
                    self.assertTrue(first.startswith(b"-- "), first)
                    dump.send_signal(signal.SIGINT)
                    self.check_ended_by(dump, signal.SIGINT, first)

    def test_a_reader_that_goes_away_is_a_failed_write(self):
        # SIGPIPE is ignored, as ever: the write fails, with its message.
        with TestServer(catalog=CATALOG) as server:
            for mode, options in MODES:
                with self.subTest(mode=mode):
                    dump = self.start(server, options + ARGS, stdout=subprocess.PIPE)
                    self.assertTrue(dump.stdout.read(1024).startswith(b"-- "))
                    dump.stdout.close()
                    with dump.stderr:
                        err = dump.stderr.read()
                    dump.wait(timeout=120)
                    self.assertEqual((dump.returncode, err),
                                     (5, b"vexdbdump: Got errno 32 on write\n"))

    def test_an_ignored_hangup_stays_ignored(self):
        def ignoring_hangup():
            default_signals()
            signal.signal(signal.SIGHUP, signal.SIG_IGN)
        with TestServer(catalog=SLOW_CATALOG, row_delay=0.0005) as server:
            whole = subprocess.run(command(server, SLOW_ARGS), cwd=self.home,
                                   env=environment(self.home), capture_output=True, timeout=120)
            for mode, options in MODES:
                with self.subTest(mode=mode):
                    dump = self.start(server, options + SLOW_ARGS, ignoring_hangup)
                    wait_for(server, ROWS_SELECT, dump, self.before)
                    dump.send_signal(signal.SIGHUP)
                    out, err = dump.communicate(timeout=120)
                    self.assertEqual((dump.returncode, err), (0, b""))
                    self.assertEqual(without_date(self.written()), without_date(whole.stdout))
                    self.assertEqual(os.listdir(self.spools), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
