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
the peak resident memory of vexdbdump with its growth over --parallel=1,
which must stay within N worker bounds.  The dumps of every N must be the
same bytes (checked by digest).  The load of the machine is printed with
them: other work on it lowers the speed-ups.

    python3 bench/parallel_bench.py [--program build/bin/vexdbdump]
        [--rows ROWS_PER_TABLE] [--row-delay SECONDS] [--levels 1,2,4,8]
        [--repeat RUNS]

Use an optimised build, e.g.
    cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEXDB_BENCH=ON
    cmake --build build-bench --target vexdbdump
    python3 bench/parallel_bench.py --program build-bench/bin/vexdbdump
"""
import argparse
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "server"))

from harness import TestServer  # noqa: E402
from peak_watch import run_watched  # noqa: E402

TABLES = 16
# The memory a worker may hold for its section (DUMP_WORKER_MEMORY of
# client/dump_parallel.h), in KiB.
WORKER_MEMORY_KIB = 4 * 1024
def run_dump(program, server, level, digest_output):
    """One dump; returns (seconds, peak resident KiB, exit status, digest of
    the output or None)."""
    args = [program, "--host=127.0.0.1", "--port=%d" % server.port, "--user=root",
            "--single-transaction", "--skip-dump-date", "--parallel=%d" % level, "bench"]
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, HOME=home, VEXDB_TEST_LOGIN_FILE=os.path.join(home, "none"))
        seconds, status, digest, (peak,) = run_watched(args, env, digest_output)
    return seconds, peak, status, digest


def measure(program, rows, row_delay, levels, repeat):
    """{level: (seconds, peak KiB)} with one server setting: the fastest and
    the highest of `repeat` timed runs.  Every level's output must have the
    same digest."""
    results, digests = {}, set()
    with TestServer(bench_rows=rows, bench_tables=TABLES, row_delay=row_delay or None,
                    time_limit=1800) as server:
        for level in levels:
            # The digest run reads the output through a pipe; the timed runs
            # write to /dev/null.
            times, peaks = [], []
            for digest_output in [True] + [False] * repeat:
                seconds, peak, status, digest = run_dump(program, server, level, digest_output)
                if status:
                    sys.exit("vexdbdump --parallel=%d ended with status %d" % (level, status))
                if digest:
                    digests.add(digest)
                else:
                    times.append(seconds)
                    peaks.append(peak)
            results[level] = (min(times), max(peaks))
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
    ap.add_argument("--repeat", type=int, default=3, help="timed runs per level (the fastest "
                    "gives the seconds, the highest the peak)")
    options = ap.parse_args()
    levels = [int(x) for x in options.levels.split(",")]
    if levels[0] != 1:
        levels.insert(0, 1)

    load_before = os.getloadavg()
    bound = measure(options.program, options.rows, options.row_delay, levels, options.repeat)
    free = measure(options.program, options.rows, 0, levels, options.repeat)

    print("%d tables x %d rows, --single-transaction, to /dev/null; server cost %.1f us/row; "
          "%d cores, load before the run %.2f %.2f %.2f" % ((TABLES, options.rows,
                                                             options.row_delay * 1e6,
                                                             os.cpu_count()) + load_before))
    print("%-10s | %-22s | %-22s | %s" % ("", "with server cost", "no server cost",
                                          "peak RSS KiB (growth over 1, limit N x %d)"
                                          % WORKER_MEMORY_KIB))
    print("%-10s | %9s %12s | %9s %12s | %8s %8s %8s %8s" % (
        "--parallel", "seconds", "speed-up", "seconds", "speed-up", "cost", "no cost", "growth",
        "limit"))
    within = True
    for level in levels:
        b, f = bound[level], free[level]
        growth = max(b[1] - bound[1][1], f[1] - free[1][1])
        limit = level * WORKER_MEMORY_KIB if level > 1 else 0
        within &= growth <= limit
        print("%-10d | %9.3f %11.2fx | %9.3f %11.2fx | %8d %8d %8d %8d"
              % (level, b[0], bound[1][0] / b[0], f[0], free[1][0] / f[0], b[1], f[1], growth,
                 limit))
    if 4 in bound:
        print("--parallel=4 with server cost at least 3x faster than 1: %s"
              % ("yes" if bound[1][0] / bound[4][0] >= 3 else "NO"))
    print("peak memory within N worker bounds of --parallel=1: %s" % ("yes" if within else "NO"))
    print("load after the run: %.2f %.2f %.2f" % os.getloadavg())


if __name__ == "__main__":
    main()
