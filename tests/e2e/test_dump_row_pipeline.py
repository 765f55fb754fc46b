"""End-to-end cases of the row path on helper threads: a table of some
megabytes of rows (the test server's bench mode: quotes, backslashes,
UTF-8 text and random bytes in every row) comes out of the serial dump,
whose rows are rendered on helper threads, byte for byte as out of a
worker of --parallel, which renders its own rows; in every output form,
and with a net buffer length that cuts statements everywhere.  A write
that fails while the helpers render ends the run with status 5 and its
message; a connection lost and a row that does not decode while batches
are in flight end it as a worker's own rows would.  The helpers start
only where the process may run on two processors or more: these cases
refuse to pass on fewer, and the process is seen to hold more threads on
two processors than on one.
"""
import os
import subprocess
import time
import unittest

from dump_cases import HomeTestCase, command, environment, run_dump, table, without_date
from harness import TestServer

# About 3.5 MB of rows: several batches of the helper threads.
ROWS = 20000
FORMS = [[], ["--xml"], ["--skip-extended-insert"], ["--hex-blob", "--net-buffer-length=4096"],
         ["--compress"]]

# Some 2 MB of rows in 20,000 packets: eight batches.  The rows stop or
# break at row 12,000, past the first batches; the answer's packets are
# the column count, two column definitions, then the rows.
FAULT_ROWS = 20000
FAULT_AT = 12000
FAULT_CATALOG = {"databases": [{"name": "shop", "tables": [table(
    "t", [{"name": "id", "type": "int(11)"}, {"name": "note", "type": "varchar(100)"}],
    [[i, "row %05d with 'quotes', \\ and text to fill a hundred bytes" % i + "." * 40]
     for i in range(FAULT_ROWS)])]}]}
T_SELECT = r"SQL_NO_CACHE \*/ \* FROM `t`"
# (name, rule, status, the end of standard error)
FAULT_CASES = [
    ("connection lost", {"match": T_SELECT, "disconnect_after_packets": 3 + FAULT_AT}, 3,
     " when dumping table `t` at row: %d\n" % FAULT_AT),
    ("a row that does not decode", {"match": T_SELECT, "garble_packet": 3 + FAULT_AT}, 3,
     " when dumping table `t` at row: %d\n" % FAULT_AT),
]


class RowPipelineTest(HomeTestCase):
    def setUp(self):
        super().setUp()
        self.cpus = sorted(os.sched_getaffinity(0))
        if len(self.cpus) < 2:
            self.fail("the row path's helper threads need two processors and this test may run "
                      "on %d (sched_getaffinity): without them these cases would compare the "
                      "serial rows with themselves" % len(self.cpus))

    def test_the_bytes_of_a_worker_that_renders_its_own_rows(self):
        with TestServer(bench_rows=ROWS, extra_args=["--bench-shape", "realistic"]) as server:
            for form in FORMS:
                with self.subTest(" ".join(form) or "default options"):
                    args = ["--single-transaction"] + form + ["bench"]
                    threads = run_dump(server, args, self.home)
                    own = run_dump(server, ["--parallel=2"] + args, self.home)
                    self.assertEqual(threads.returncode, 0, threads.stderr)
                    self.assertEqual(own.returncode, 0, own.stderr)
                    self.assertGreater(len(threads.stdout), 3 * 1024 * 1024)
                    self.assertEqual(without_date(threads.stdout), without_date(own.stdout))
                    self.assertEqual(threads.stderr, own.stderr)

    def test_rows_that_stop_or_break_while_batches_are_in_flight(self):
        for name, rule, status, message in FAULT_CASES:
            for form in FORMS[:2]:
                with self.subTest(name + " " + (" ".join(form) or "default options")), \
                        TestServer(catalog=FAULT_CATALOG, rules=[rule]) as server:
                    args = ["--single-transaction"] + form + ["shop"]
                    threads = run_dump(server, args, self.home)
                    own = run_dump(server, ["--parallel=2"] + args, self.home)
                    self.assertEqual(threads.returncode, status, threads.stderr)
                    self.assertTrue(threads.stderr.decode().endswith(message), threads.stderr)
                    self.assertEqual(own.returncode, status, own.stderr)
                    self.assertEqual(threads.stderr, own.stderr)
                    self.assertEqual(threads.stdout, own.stdout)
                    self.assertIn(b"row %05d" % (FAULT_AT - 1), threads.stdout)
                    self.assertNotIn(b"row %05d" % FAULT_AT, threads.stdout)

    def test_a_full_device_while_the_helpers_render(self):
        with TestServer(bench_rows=ROWS, extra_args=["--bench-shape", "realistic"]) as server, \
                open("/dev/full", "w") as full:
            for form in FORMS[:2]:
                with self.subTest(" ".join(form) or "default options"):
                    result = run_dump(server, form + ["bench"], self.home, capture_output=False,
                                      stdout=full, stderr=subprocess.PIPE)
                    self.assertEqual(result.returncode, 5)
                    self.assertEqual(result.stderr.decode(),
                                     "vexdbdump: Got errno 28 on write\n")

    def threads_while_held(self, server, cpus):
        """The threads of a dump run on `cpus`, counted while the server
        holds back its answer to the statement after the table's rows."""
        before = len(server.log())
        process = subprocess.Popen(command(server, ["bench"]), cwd=self.home,
                                   env=environment(self.home), stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL,
                                   preexec_fn=lambda: os.sched_setaffinity(0, cpus))
        try:
            # No count of tries: a dump that never gets there is ended by
            # the test's own time limit, a dump that ends first fails here.
            while not any(r.get("text", "").startswith("SHOW TRIGGERS")
                          for r in server.log()[before:]):
                self.assertIsNone(process.poll(), "the dump ended before its table's triggers")
                time.sleep(0.1)
            return len(os.listdir("/proc/%d/task" % process.pid))
        finally:
            process.kill()
            process.wait()

    def test_a_helper_thread_on_two_processors(self):
        held = [{"match": r"^SHOW TRIGGERS", "delay": 3600}]
        with TestServer(bench_rows=ROWS, extra_args=["--bench-shape", "realistic"],
                        rules=held) as server:
            one = self.threads_while_held(server, self.cpus[:1])
            two = self.threads_while_held(server, self.cpus[:2])
        # One more, the helper (a sanitizer may add a thread of its own
        # once the process has a second).
        self.assertGreater(two, one, "threads on one processor: %d, on two: %d" % (one, two))


if __name__ == "__main__":
    unittest.main()
