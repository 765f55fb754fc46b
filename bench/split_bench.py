#!/usr/bin/env python3
"""Benchmark of vexdbdump --parallel --split-rows: one big table read in
key ranges over several connections, against the test server's bench mode.

Dumps bench.t, one table of 1,000,000 rows keyed by a unique int id (the
keyed shape: the mixed shape's columns, rows pre-encoded by the server),
with --single-transaction, to /dev/null: --parallel=1 --order-by-primary
(the table is read by one connection, its rows in key order) against --parallel=N --split-rows=R for each N; with two
servers:
  - with a server cost per row (the server sleeps --row-delay seconds per
    row it sends, so one connection is bound by the server as a busy server
    would bind it): the speed-up that several server threads give;
  - with no server cost: the speed-up the client's own cores give;
and prints, side by side, the seconds, the speed-up over --parallel=1, the
peak resident memory of vexdbdump and its peak temporary space (the bytes
its unlinked temporary files hold, read from /proc while it runs).  Every
dump must be the same bytes (checked by digest).  The load of the machine is printed with them: other
work on it lowers the speed-ups.

    python3 bench/split_bench.py [--program build-bench/bin/vexdbdump]
        [--rows ROWS] [--split-rows R] [--row-delay SECONDS] [--levels 1,2,4,8]
        [--repeat RUNS] [--extra N:R,...]

Use an optimised build (README, "Benchmarks").
"""
import argparse
import os
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "server"))

from harness import TestServer  # noqa: E402
from peak_watch import WATCH_INTERVAL, run_watched  # noqa: E402


class TempWatch:
    """The peak of the bytes held by the files a running process has open
    in `directory` (its unlinked spools), read from /proc until it exits."""

    def __init__(self, pid, directory):
        self.peak = 0
        self.fds = "/proc/%d/fd" % pid
        self.directory = directory
        self.thread = threading.Thread(target=self.watch, daemon=True)
        self.thread.start()

    def watch(self):
        while True:
            try:
                names = os.listdir(self.fds)
            except OSError:  # the process is gone
                return
            held = 0
            for name in names:
                path = os.path.join(self.fds, name)
                try:
                    if os.readlink(path).startswith(self.directory):
                        held += os.stat(path).st_blocks * 512
                except OSError:
                    continue
            self.peak = max(self.peak, held)
            time.sleep(WATCH_INTERVAL)

    def result(self):
        """KiB; call after the process was waited for."""
        self.thread.join()
        return self.peak // 1024


def run_dump(program, server, args, digest_output):
    """One dump; returns (seconds, peak resident KiB, peak temporary KiB,
    exit status, digest of the output or None)."""
    with tempfile.TemporaryDirectory() as home:
        spools = os.path.join(home, "spools")
        os.mkdir(spools)
        command = [program, "--host=127.0.0.1", "--port=%d" % server.port, "--user=root",
                   "--single-transaction", "--skip-dump-date", "--tmpdir=" + spools] + args + [
                       "bench"]
        env = dict(os.environ, HOME=home, VEXDB_TEST_LOGIN_FILE=os.path.join(home, "none"))
        seconds, status, digest, (peak, temp) = run_watched(
            command, env, digest_output, [lambda pid: TempWatch(pid, spools)])
    return seconds, peak, temp, status, digest


def measure(program, rows, row_delay, runs, repeat):
    """{label: (seconds, peak KiB, peak temporary KiB)} with one server
    setting: the fastest of `repeat` timed runs and the highest peaks.  The
    output of every run must be the same."""
    results, digests = {}, set()
    with TestServer(bench_rows=rows, row_delay=row_delay or None, time_limit=3600,
                    extra_args=["--bench-shape", "keyed"]) as server:
        for label, args in runs:
            times, peaks, temps = [], [], []
            for digest_output in [True] + [False] * repeat:
                seconds, peak, temp, status, digest = run_dump(program, server, args,
                                                               digest_output)
                if status:
                    sys.exit("vexdbdump %s ended with status %d" % (" ".join(args), status))
                if digest:
                    digests.add(digest)
                else:
                    times.append(seconds)
                    peaks.append(peak)
                    temps.append(temp)
            results[label] = (min(times), max(peaks), max(temps))
    if len(digests) != 1:
        sys.exit("the dumps differ")
    return results


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", default=os.path.join(HERE, "..", "build-bench", "bin",
                                                      "vexdbdump"))
    ap.add_argument("--rows", type=int, default=1000000)
    ap.add_argument("--split-rows", type=int, default=100000)
    ap.add_argument("--row-delay", type=float, default=0.000005,
                    help="server seconds per row of the server-bound run")
    ap.add_argument("--levels", default="2,4,8")
    ap.add_argument("--extra", default="8:62500",
                    help="more N:R runs, comma-separated (empty: none)")
    ap.add_argument("--repeat", type=int, default=3, help="timed runs per level (the fastest "
                    "gives the seconds, the highest the peaks)")
    options = ap.parse_args()
    # The serial dump with --order-by-primary writes the bytes of a split
    # table (the rows in key order, and the comment that says so).
    runs = [("1", ["--parallel=1", "--order-by-primary"])]
    wanted = [(int(n), options.split_rows) for n in options.levels.split(",")]
    wanted += [tuple(int(x) for x in item.split(":")) for item in options.extra.split(",") if item]
    for level, split in wanted:
        runs.append(("%d, R=%d" % (level, split), ["--parallel=%d" % level,
                                                   "--split-rows=%d" % split]))

    load_before = os.getloadavg()
    bound = measure(options.program, options.rows, options.row_delay, runs, options.repeat)
    free = measure(options.program, options.rows, 0, runs, options.repeat)

    print("one table of %d rows, --single-transaction, to /dev/null; server cost %.1f us/row; "
          "%d cores, load before the run %.2f %.2f %.2f" % ((options.rows,
                                                             options.row_delay * 1e6,
                                                             os.cpu_count()) + load_before))
    print("%-14s | %-40s | %-40s" % ("", "with server cost", "no server cost"))
    print("%-14s | %8s %8s %10s %10s | %8s %8s %10s %10s" % (
        "--parallel", "seconds", "speed-up", "peak KiB", "temp KiB", "seconds", "speed-up",
        "peak KiB", "temp KiB"))
    for label, _ in runs:
        b, f = bound[label], free[label]
        print("%-14s | %8.3f %7.2fx %10d %10d | %8.3f %7.2fx %10d %10d"
              % (label, b[0], bound["1"][0] / b[0], b[1], b[2], f[0], free["1"][0] / f[0], f[1],
                 f[2]))
    print("load after the run: %.2f %.2f %.2f" % os.getloadavg())


if __name__ == "__main__":
    main()
