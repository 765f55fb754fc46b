"""End-to-end cases of the row path on helper threads: a table of some
megabytes of rows (the test server's bench mode: quotes, backslashes,
UTF-8 text and random bytes in every row) comes out of the serial dump,
whose rows are rendered on helper threads, byte for byte as out of a
worker of --parallel, which renders its own rows; in every output form,
and with a net buffer length that cuts statements everywhere.  A write
that fails while the helpers render ends the run with status 5 and its
message.
"""
import subprocess
import unittest

from dump_cases import HomeTestCase, run_dump, without_date
from harness import TestServer

# About 3.5 MB of rows: several batches of the helper threads.
ROWS = 20000
FORMS = [[], ["--xml"], ["--skip-extended-insert"], ["--hex-blob", "--net-buffer-length=4096"],
         ["--compress"]]


class RowPipelineTest(HomeTestCase):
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


if __name__ == "__main__":
    unittest.main()
