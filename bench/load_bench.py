#!/usr/bin/env python3
"""Benchmark of vexdbload --parallel against the test server.

Dumps 16 tables of the bench shape (bench.t01 ... bench.t16, ROWS rows each)
once with vexdbdump --databases bench, then loads that script with
vexdbload --parallel=N for each N into an empty test server where every statement
costs --statement-delay seconds, as a busy server applying it would, and
prints the seconds and the speed-up over --parallel=1 beside the targets
(1.8x at 2, 3.2x at 4, 5.5x at 8).  In the timed loads the server answers
each INSERT after the delay without storing its rows (the test server's
own apply of a row, in Python, would otherwise be what is measured); every
other statement is executed.  Every level must have sent the same
statements (compared by digest, the workers' replays of the header and of
USE aside); that a load leaves the tables of the script is what the
end-to-end round trips show.

The loader's own cost is printed beside a reader that only splits the same
script into statements (the test server's splitter, fed through a pipe):
the seconds and CPU seconds of vexdbload loading the script into a server
that answers every statement at once without running it, and the seconds
of the splitter alone.  The load of the machine is
printed with them: other work on it lowers the speed-ups.

    python3 bench/load_bench.py [--loader build/bin/vexdbload]
        [--dump build/bin/vexdbdump] [--rows ROWS_PER_TABLE]
        [--statement-delay SECONDS] [--net-buffer-length BYTES] [--levels 1,2,4,8]
        [--repeat RUNS]

Use an optimised build, e.g.
    cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVEXDB_BENCH=ON
    cmake --build build-bench --target vexdbdump vexdbload
    python3 bench/load_bench.py --loader build-bench/bin/vexdbload \\
        --dump build-bench/bin/vexdbdump
"""
import argparse
import hashlib
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SERVER_DIR = os.path.join(HERE, "..", "tests", "server")
sys.path.insert(0, SERVER_DIR)

from harness import TestServer  # noqa: E402

TABLES = 16
TARGETS = {2: 1.8, 4: 3.2, 8: 5.5}
SPLITTER = """
import sys
sys.path.insert(0, sys.argv[1])
from vexdb_sqltext import iter_statements, to_text
count = sum(1 for _ in iter_statements(to_text(sys.stdin.buffer.read())))
print(count)
"""


def environment(home):
    return dict(os.environ, HOME=home, VEXDB_TEST_LOGIN_FILE=os.path.join(home, "none"))


def make_dump(program, rows, net_buffer_length, path):
    with TestServer(bench_rows=rows, bench_tables=TABLES, time_limit=1800) as server, \
            tempfile.TemporaryDirectory() as home, open(path, "wb") as out:
        status = subprocess.run([program, "--host=127.0.0.1", "--port=%d" % server.port,
                                 "--user=root", "--skip-dump-date",
                                 "--net_buffer_length=%d" % net_buffer_length, "--databases",
                                 "bench"], stdout=out, env=environment(home)).returncode
    if status:
        sys.exit("vexdbdump ended with status %d" % status)


def run_load(program, server, level, script):
    """One load; returns (seconds, CPU seconds of the loader)."""
    args = [program, "--host=127.0.0.1", "--port=%d" % server.port, "--user=root",
            "--parallel=%d" % level, script]
    with tempfile.TemporaryDirectory() as home:
        start = time.perf_counter()
        process = subprocess.Popen(args, env=environment(home))
        _, status, usage = os.wait4(process.pid, 0)
        seconds = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status):
        sys.exit("vexdbload --parallel=%d ended with status %d"
                 % (level, os.waitstatus_to_exitcode(status)))
    return seconds, usage.ru_utime + usage.ru_stime


def digest_of(server):
    """Digest of the statements the server received, in no order, each once
    (the workers' replays of the header and of USE count as the main
    connection's)."""
    seen = sorted(set(hashlib.sha256(text.encode("utf-8", "surrogateescape")).digest()
                      for text in server.statements()))
    return hashlib.sha256(b"".join(seen)).hexdigest()


def measure(program, script, delay, levels, repeat):
    """{level: (fastest seconds, its CPU seconds)} of `repeat` loads each,
    each into a fresh empty server; every level must send the same.  With
    no delay the server answers every statement at once without running
    it: what is left is the loader's own cost and the transfer."""
    rules = [{"match": "^INSERT " if delay else ".", "delay": delay, "ok": {}}]
    results, digests = {}, set()
    for level in levels:
        runs = []
        for _ in range(repeat):
            with TestServer(rules=rules, statement_delay=delay or None,
                            time_limit=3600) as server:
                runs.append(run_load(program, server, level, script))
                digests.add(digest_of(server))
        results[level] = min(runs)
    if len(digests) != 1:
        sys.exit("the loads of the levels sent different statements")
    return results


def split_only(script):
    """Seconds of the splitter alone, the script piped into it."""
    with open(script, "rb") as f:
        start = time.perf_counter()
        subprocess.run([sys.executable, "-c", SPLITTER, SERVER_DIR], stdin=f, check=True,
                       stdout=subprocess.DEVNULL)
        return time.perf_counter() - start


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--loader", default=os.path.join(HERE, "..", "build", "bin", "vexdbload"))
    ap.add_argument("--dump", default=None, help="vexdbdump (default: beside the loader)")
    ap.add_argument("--rows", type=int, default=100000, help="rows per table")
    ap.add_argument("--statement-delay", type=float, default=0.02,
                    help="server seconds per statement")
    ap.add_argument("--net-buffer-length", type=int, default=65536,
                    help="the dump's --net_buffer_length: the size of its INSERT statements "
                    "(the default makes each table many statements, as a large table's are)")
    ap.add_argument("--levels", default="1,2,4,8")
    ap.add_argument("--repeat", type=int, default=1, help="timed loads per level (the fastest "
                    "counts)")
    options = ap.parse_args()
    dump = options.dump or os.path.join(os.path.dirname(options.loader), "vexdbdump")
    levels = [int(x) for x in options.levels.split(",")]
    if levels[0] != 1:
        levels.insert(0, 1)

    load_before = os.getloadavg()
    with tempfile.TemporaryDirectory() as work:
        script = os.path.join(work, "bench.sql")
        make_dump(dump, options.rows, options.net_buffer_length, script)
        size = os.path.getsize(script)
        with open(script, "rb") as f:
            inserts = sum(line.startswith(b"INSERT ") for line in f)
        delayed = measure(options.loader, script, options.statement_delay, levels,
                          options.repeat)
        free = measure(options.loader, script, 0, [1], options.repeat)
        splitter = split_only(script)

    print("%d tables x %d rows: a script of %.1f MiB, %d INSERT statements of at most %d "
          "bytes; server cost %.3f s per statement; %d cores, load before the run "
          "%.2f %.2f %.2f" % ((TABLES, options.rows, size / 1048576.0, inserts,
                               options.net_buffer_length, options.statement_delay,
                               os.cpu_count()) + load_before))
    print("%-10s | %9s %9s %8s | %s" % ("--parallel", "seconds", "speed-up", "target",
                                        "loader CPU s"))
    met = True
    for level in levels:
        seconds, cpu = delayed[level]
        speed = delayed[1][0] / seconds
        target = TARGETS.get(level)
        if target:
            met &= speed >= target
        print("%-10d | %9.3f %8.2fx %8s | %8.3f" % (level, seconds, speed,
                                                    "%.1fx" % target if target else "", cpu))
    print("targets met: %s" % ("yes" if met else "NO"))
    print("into a server that answers at once, --parallel=1: %.3f s, of which the loader's CPU "
          "%.3f s; the splitter alone on the piped script: %.3f s"
          % (free[1][0], free[1][1], splitter))
    print("load after the run: %.2f %.2f %.2f" % os.getloadavg())


if __name__ == "__main__":
    main()
