#!/usr/bin/env python3
"""Benchmark of compressed result files against the test server's bench mode.

For a table of 1,000,000 rows (bench.t, pre-encoded by the server, of the
realistic shape unless --shape names another) it dumps
with --result-file to a plain file, to a .gz file and to a .zst file, and
prints for each the time, the output rate (MiB/s of dump text), the file's
size and the peak resident memory of vexdbdump (its own high-water mark);
beside them, in the same run, the time of writing the plain dump's bytes
to a file and syncing them (what a plain result file cannot beat), and
the time and size of `gzip -6 -c` and `zstd -3 -c` compressing the plain
dump's bytes (the reference: the same formats at their default levels,
without a dump around them).  Then the .gz dump again with the processors
the dump may use limited by taskset (1 processor: compressed on the
writing thread alone, the one-thread figure), and its speed-up over one.
It checks that both files decompress to the plain dump, and prints the
peak memory each compressed file adds to the plain one for each of its
compression threads.

    python3 bench/result_file_bench.py [--program build/bin/vexdbdump] [--rows N]
                                       [--cores 1,2,4,8,15] [--shape realistic]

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


def dump(program, server, work, name, cores=None):
    env = dict(os.environ, HOME=work, VEXDB_TEST_LOGIN_FILE=os.path.join(work, "none"))
    path = os.path.join(work, name)
    prefix = ["taskset", "-c", "0-%d" % (cores - 1)] if cores else []
    seconds, peak = timed(prefix + [program, "--host=127.0.0.1", "--port=%d" % server.port,
                                    "--user=root", "--skip-dump-date", "--result-file=" + path,
                                    "bench", "t"], env=env)
    return path, seconds, peak


def write_and_sync(data, path):
    """Seconds to write `data` to a new file and fdatasync it."""
    start = time.perf_counter()
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    view = memoryview(data)
    for offset in range(0, len(data), MIB):
        os.write(fd, view[offset:offset + MIB])
    os.fdatasync(fd)
    os.close(fd)
    return time.perf_counter() - start


def contents(args):
    return subprocess.run(args, capture_output=True, check=True).stdout


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", default=os.path.join(HERE, "..", "build", "bin", "vexdbdump"))
    ap.add_argument("--rows", type=int, default=1000000)
    ap.add_argument("--shape", default="realistic", help="bench shape of the table")
    ap.add_argument("--cores", default="1,2,4,8,%d" % len(os.sched_getaffinity(0)),
                    help="processor counts for the .gz scaling (empty: none)")
    options = ap.parse_args()
    cores = [int(n) for n in options.cores.split(",") if n]

    with tempfile.TemporaryDirectory() as work:
        with TestServer(bench_rows=options.rows, time_limit=900,
                        extra_args=["--bench-shape", options.shape]) as server:
            runs = [dump(options.program, server, work, name)
                    for name in ("dump.sql", "dump.sql.gz", "dump.sql.zst")]
            scaling = [(n, dump(options.program, server, work, "cores.sql.gz", n)[1])
                       for n in cores]
        plain_path = runs[0][0]
        size = os.path.getsize(plain_path)
        with open(plain_path, "rb") as f:
            plain = f.read()
        same = (contents(["gzip", "-dc", runs[1][0]]) == plain and
                contents(["zstd", "-dcq", runs[2][0]]) == plain)
        synced = write_and_sync(plain, os.path.join(work, "synced.sql"))
        references = []
        for tool in (["gzip", "-6", "-c"], ["zstd", "-3", "-c", "-q"]):
            with open(plain_path, "rb") as source:
                start = time.perf_counter()
                packed = subprocess.run(tool, stdin=source, stdout=subprocess.PIPE,
                                        check=True).stdout
                references.append((time.perf_counter() - start, len(packed)))

        print("rows: %d of the %s shape, dump text %.1f MiB, %d processors"
              % (options.rows, options.shape, size / MIB, len(os.sched_getaffinity(0))))
        print("%-24s %9s %12s %12s %14s" % ("", "seconds", "MiB/s text", "file MiB",
                                             "peak RSS KiB"))
        for label, (path, seconds, peak) in zip(
                ("vexdbdump plain file", "vexdbdump .gz", "vexdbdump .zst"), runs):
            print("%-24s %9.3f %12.1f %12.1f %14d" % (label, seconds, size / MIB / seconds,
                                                       os.path.getsize(path) / MIB, peak))
        print("%-24s %9.3f %12.1f %12.1f %14s" % ("write + fdatasync", synced,
                                                   size / MIB / synced, size / MIB, ""))
        for label, (seconds, packed) in zip(("gzip -6 -c (reference)", "zstd -3 -c (reference)"),
                                            references):
            print("%-24s %9.3f %12.1f %12.1f %14s" % (label, seconds, size / MIB / seconds,
                                                       packed / MIB, ""))
        print("plain file / write+sync: %.2fx; .zst / plain file: %.2fx"
              % (runs[0][1] / synced, runs[2][1] / runs[0][1]))
        print(".gz size / gzip -6: %.3f; .zst size / zstd -3: %.3f"
              % (os.path.getsize(runs[1][0]) / references[0][1],
                 os.path.getsize(runs[2][0]) / references[1][1]))
        if scaling:
            one = dict(scaling).get(1)
            print(".gz by processors (taskset):")
            for n, seconds in scaling:
                print("  %3d: %8.3f s %s" % (n, seconds,
                                            "(%.1fx one)" % (one / seconds) if one else ""))
        threads = max(len(os.sched_getaffinity(0)) - 1, 1)
        for label, run in ((".gz", runs[1]), (".zst", runs[2])):
            extra = run[2] - runs[0][2]
            print("%s peak RSS minus plain: %d KiB, %d KiB for each of %d compression threads"
                  % (label, extra, extra // threads, threads))
        print("decompressed files equal the plain dump: %s" % ("yes" if same else "NO"))


if __name__ == "__main__":
    main()
