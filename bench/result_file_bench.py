#!/usr/bin/env python3
"""Benchmark of compressed result files against the test server's bench mode.

For a table of 1,000,000 rows (bench.t, pre-encoded by the server) it dumps
with --result-file to a plain file, to a .gz file and to a .zst file, and
prints for each the time, the output rate (MiB/s of dump text) and the
peak resident memory of vexdbdump (its own high-water mark); beside
them, in the same run, the time and rate of `gzip -c` and `zstd -c`
compressing the plain dump's bytes (the reference: the same libraries at their default levels, without a
dump around them).  It checks that both files decompress to the plain
dump and that the .zst dump's peak memory is within 2 MiB of the plain
dump's.

    python3 bench/result_file_bench.py [--program build/bin/vexdbdump] [--rows N]

Use an optimised build (tools/demo.sh makes build/bin/vexdbdump); a
sanitizer build measures the sanitizer.
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "server"))

from harness import TestServer  # noqa: E402
from peak_watch import PeakWatch  # noqa: E402

MIB = 1024 * 1024


def timed(args, stdout=subprocess.DEVNULL, env=None):
    """Runs a command; returns (seconds, peak resident KiB)."""
    start = time.perf_counter()
    process = subprocess.Popen(args, stdout=stdout, env=env)
    peak = PeakWatch(process.pid)
    _, status, _ = os.wait4(process.pid, 0)
    seconds = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status):
        sys.exit("%s ended with status %d" % (args[0], os.waitstatus_to_exitcode(status)))
    return seconds, peak.result()


def dump(program, server, work, name):
    env = dict(os.environ, HOME=work, VEXDB_TEST_LOGIN_FILE=os.path.join(work, "none"))
    path = os.path.join(work, name)
    seconds, peak = timed([program, "--host=127.0.0.1", "--port=%d" % server.port,
                           "--user=root", "--skip-dump-date", "--result-file=" + path,
                           "bench", "t"], env=env)
    return path, seconds, peak


def contents(args):
    return subprocess.run(args, capture_output=True, check=True).stdout


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", default=os.path.join(HERE, "..", "build", "bin", "vexdbdump"))
    ap.add_argument("--rows", type=int, default=1000000)
    options = ap.parse_args()

    with tempfile.TemporaryDirectory() as work:
        with TestServer(bench_rows=options.rows, time_limit=900) as server:
            runs = [dump(options.program, server, work, name)
                    for name in ("dump.sql", "dump.sql.gz", "dump.sql.zst")]
        plain_path = runs[0][0]
        size = os.path.getsize(plain_path)
        with open(plain_path, "rb") as f:
            plain = f.read()
        same = (contents(["gzip", "-dc", runs[1][0]]) == plain and
                contents(["zstd", "-dcq", runs[2][0]]) == plain)
        references = []
        for tool in (["gzip", "-c"], ["zstd", "-c", "-q"]):
            with open(plain_path, "rb") as source:
                start = time.perf_counter()
                subprocess.run(tool, stdin=source, stdout=subprocess.DEVNULL, check=True)
                references.append(time.perf_counter() - start)

        print("rows: %d, dump text %.1f MiB" % (options.rows, size / MIB))
        print("%-24s %9s %12s %12s %14s" % ("", "seconds", "MiB/s text", "file MiB",
                                             "peak RSS KiB"))
        for label, (path, seconds, peak) in zip(
                ("vexdbdump plain file", "vexdbdump .gz", "vexdbdump .zst"), runs):
            print("%-24s %9.3f %12.1f %12.1f %14d" % (label, seconds, size / MIB / seconds,
                                                       os.path.getsize(path) / MIB, peak))
        for label, seconds in zip(("gzip -c (reference)", "zstd -c (reference)"), references):
            print("%-24s %9.3f %12.1f %12s %14s" % (label, seconds, size / MIB / seconds, "", ""))
        difference = runs[2][2] - runs[0][2]
        print("decompressed files equal the plain dump: %s" % ("yes" if same else "NO"))
        print(".zst peak RSS minus plain: %d KiB (within 2 MiB: %s)"
              % (difference, "yes" if difference <= 2048 else "NO"))


if __name__ == "__main__":
    main()
