#!/usr/bin/env python3
"""Benchmark of vexdbdump --parallel against the test server's bench mode.

Dumps 16 tables of the bench shape (bench.t01 ... bench.t16, rows
pre-encoded by the server) with --single-transaction and --parallel=N for
each N, to /dev/null, with two servers:
  - with a server cost per row (the server sleeps --row-delay seconds per
    row it sends, so one connection is bound by the server as a busy server
    would bind it): the speed-up that several server threads give;
  - with no server cost: the speed-up the client's own cores give;
and prints, side by side, the seconds, the speed-up over --parallel=1 and
the peak resident memory of vexdbdump (it grows with N by at most N spool
bounds).  The dumps of every N must be the same bytes (checked by digest).

    python3 bench/parallel_bench.py [--program build/bin/vexdbdump]
        [--rows ROWS_PER_TABLE] [--row-delay SECONDS] [--levels 1,2,4,8]

Use an optimised build (tools/demo.sh makes build/bin/vexdbdump).
"""
import argparse
import hashlib
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "server"))

from harness import TestServer  # noqa: E402

TABLES = 16


def run_dump(program, server, level, digest_output):
    """One dump; returns (seconds, peak resident KiB, exit status, digest of
    the output or None)."""
    args = [program, "--host=127.0.0.1", "--port=%d" % server.port, "--user=root",
            "--single-transaction", "--skip-dump-date", "--parallel=%d" % level, "bench"]
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, HOME=home, VEXDB_TEST_LOGIN_FILE=os.path.join(home, "none"))
        digest = hashlib.sha256() if digest_output else None
        start = time.perf_counter()
        process = subprocess.Popen(args, stdout=subprocess.PIPE if digest_output else
                                   subprocess.DEVNULL, env=env)
        if digest_output:
            while chunk := process.stdout.read(1 << 20):
                digest.update(chunk)
        _, status, usage = os.wait4(process.pid, 0)
        seconds = time.perf_counter() - start
    return (seconds, usage.ru_maxrss, os.waitstatus_to_exitcode(status),
            digest.hexdigest() if digest else None)


def measure(program, rows, row_delay, levels):
    """{level: (seconds, peak KiB)} with one server setting, and the digest
    of the output, which every level must share."""
    results, digests = {}, set()
    with TestServer(bench_rows=rows, bench_tables=TABLES, row_delay=row_delay or None,
                    time_limit=1800) as server:
        for level in levels:
            # The digest run reads the output through a pipe; the timed run
            # writes to /dev/null.
            for digest_output in (True, False):
                seconds, peak, status, digest = run_dump(program, server, level, digest_output)
                if status:
                    sys.exit("vexdbdump --parallel=%d ended with status %d" % (level, status))
                if digest:
                    digests.add(digest)
            results[level] = (seconds, peak)
    if len(digests) != 1:
        sys.exit("the dumps of the levels differ")
    return results


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", default=os.path.join(HERE, "..", "build", "bin", "vexdbdump"))
    ap.add_argument("--rows", type=int, default=100000, help="rows per table")
    ap.add_argument("--row-delay", type=float, default=0.000005,
                    help="server seconds per row of the server-bound run")
    ap.add_argument("--levels", default="1,2,4,8")
    options = ap.parse_args()
    levels = [int(x) for x in options.levels.split(",")]
    if levels[0] != 1:
        levels.insert(0, 1)

    bound = measure(options.program, options.rows, options.row_delay, levels)
    free = measure(options.program, options.rows, 0, levels)

    print("%d tables x %d rows, --single-transaction, to /dev/null; server cost %.1f us/row"
          % (TABLES, options.rows, options.row_delay * 1e6))
    print("%-10s | %-22s | %-22s | %s" % ("", "with server cost", "no server cost",
                                          "peak RSS (KiB)"))
    print("%-10s | %9s %12s | %9s %12s | %10s %10s" % ("--parallel", "seconds", "speed-up",
                                                     "seconds", "speed-up", "cost", "no cost"))
    for level in levels:
        b, f = bound[level], free[level]
        print("%-10d | %9.3f %11.2fx | %9.3f %11.2fx | %10d %10d"
              % (level, b[0], bound[1][0] / b[0], f[0], free[1][0] / f[0], b[1], f[1]))
    if 4 in bound:
        print("--parallel=4 with server cost at least 3x faster than 1: %s"
              % ("yes" if bound[1][0] / bound[4][0] >= 3 else "NO"))


if __name__ == "__main__":
    main()
