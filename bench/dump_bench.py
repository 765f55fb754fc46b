#!/usr/bin/env python3
"""Whole-dump benchmark of vexdbdump against the test server's bench mode.

For each shape of table (the server's bench shapes, see
tests/server/vexdb_bench.py) and set of options, prints in one table:
  - the seconds of `vexdbdump --quick` writing to /dev/null ("dump s"),
    the processor seconds it used, user and system ("cpu s": other work on
    the machine stretches them least), and the seconds of its rows alone ("rows s"): from the moment it says (under
    --verbose) that it sends the SELECT to the moment it says it
    disconnects, less the same span against the table without rows (the
    few statements after the rows);
  - the seconds a plain socket reader needs to drain the same reply (the
    same framing, compressed or TLS) without decoding it, from sending
    the SELECT to its last byte ("drain s"), and the ratio of the rows'
    time to it;
  - the output rate over the rows' time, the peak resident memory and
    the number of write calls of the dump (counted in a run under strace)
    with the average write;
then the peak resident memory of --quick for 10,000 and for 1,000,000 rows
of the realistic shape (streaming: the two must be within 2 MiB).

Peak memory is the high-water mark of the dump's own address space
(VmHWM), read while it runs: the rusage of a child also counts what its
parent had mapped when it was forked.

    python3 bench/dump_bench.py [--program build-bench/bin/vexdbdump] [--rows N]
                                [--only LABEL]

Use an optimised build; a sanitizer build measures the sanitizer.
"""
import argparse
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "server"))

from certs import make_certificates  # noqa: E402
from harness import TestServer  # noqa: E402
from peak_watch import PeakWatch  # noqa: E402
from vexdb_test_client import Client, tls_context  # noqa: E402

QUERY = b"SELECT /*!40001 SQL_NO_CACHE */ * FROM `t`"
QUIET_SECONDS = 0.5
MIB = 1024 * 1024


class Shape:
    """One line of the table: a bench shape, its row count, the dump's
    options, and whether the connection is compressed or TLS."""

    def __init__(self, label, shape, rows, options=(), compress=False, tls=False):
        self.label, self.shape, self.rows = label, shape, rows
        self.options, self.compress, self.tls = list(options), compress, tls


def shapes(rows):
    return [
        Shape("default options", "realistic", rows),
        Shape("--hex-blob", "realistic", rows, ["--hex-blob"]),
        Shape("--xml", "realistic", rows, ["--xml"]),
        Shape("--skip-extended-insert", "realistic", rows, ["--skip-extended-insert"]),
        Shape("int-only rows", "ints", rows),
        Shape("ASCII text, nothing to escape", "ascii", rows),
        Shape("100,000 x 1 KiB binary", "blob1k", 100000),
        Shape("100,000 x 1 KiB binary --hex-blob", "blob1k", 100000, ["--hex-blob"]),
        Shape("100 x 1 MiB binary", "blob1m", 100),
        Shape("100 x 1 MiB binary --hex-blob", "blob1m", 100, ["--hex-blob"]),
        Shape("--compress", "realistic", rows, ["--compress"], compress=True),
        Shape("TLS", "realistic", rows, ["--ssl-mode=REQUIRED"], tls=True),
    ]


def dump_command(program, server, shape):
    return [program, "--host=127.0.0.1", "--port=%d" % server.port, "--user=root",
            "--quick"] + shape.options + ["bench", "t"]


def dump_env(home):
    return dict(os.environ, HOME=home, VEXDB_TEST_LOGIN_FILE=os.path.join(home, "none"))


# The --verbose lines between which the dump sends the SELECT of the rows,
# reads and writes them, and asks the statements after them.
SELECT_SENT = "-- Sending SELECT query..."
DISCONNECTING = "-- Disconnecting from"


def run_dump(command):
    """Runs one dump (with --verbose) to /dev/null; returns (seconds, peak
    resident KiB, seconds from sending the SELECT to disconnecting, the
    processor seconds of the dump, user and system)."""
    marks = {}
    with tempfile.TemporaryDirectory() as home, open(os.devnull, "wb") as null:
        start = time.perf_counter()
        process = subprocess.Popen(command + ["--verbose"], stdout=null, stderr=subprocess.PIPE,
                                   env=dump_env(home))
        peak = PeakWatch(process.pid)
        for line in process.stderr:
            text = line.decode("utf-8", "replace")
            for mark in (SELECT_SENT, DISCONNECTING):
                if text.startswith(mark):
                    marks[mark] = time.perf_counter()
        _, status, usage = os.wait4(process.pid, 0)
        seconds = time.perf_counter() - start
        peak_kib = peak.result()
    if os.waitstatus_to_exitcode(status):
        sys.exit("%s ended with status %d" % (command, os.waitstatus_to_exitcode(status)))
    return (seconds, peak_kib, marks[DISCONNECTING] - marks[SELECT_SENT],
            usage.ru_utime + usage.ru_stime)


def count_writes(command):
    """(write calls to standard output, bytes written) in a run under strace."""
    if not shutil.which("strace"):
        return None, None
    with tempfile.TemporaryDirectory() as home, open(os.devnull, "wb") as null:
        trace = os.path.join(home, "trace")
        subprocess.run(["strace", "-f", "-e", "trace=write,writev", "-e", "signal=none",
                        "-qq", "-o", trace] + command, stdout=null, env=dump_env(home),
                       check=True)
        calls = total = 0
        with open(trace) as f:
            for line in f:
                m = re.search(r"write(v?)\(1, .*= (\d+)$", line)
                if m:
                    calls += 1
                    total += int(m.group(2))
    return calls, total


def drain_seconds(server, shape, ca):
    """Sends the same SELECT on the same kind of connection and reads the
    raw reply bytes without decoding them; the time runs to the last byte."""
    client = Client(port=server.port)
    client.connect(database="bench", compress=shape.compress,
                   tls=tls_context(ca) if shape.tls else None)
    sock = client.sock
    start = time.perf_counter()
    client.command(0x03, QUERY)
    sock.settimeout(QUIET_SECONDS)
    last = start
    received = 0
    buffer = bytearray(1 << 20)
    while True:
        try:
            n = sock.recv_into(buffer)
        except (socket.timeout, TimeoutError):
            break
        if not n:
            break
        received += n
        last = time.perf_counter()
    sock.close()
    return last - start


def measure(program, shape, certs):
    """(drain s, dump s, rows s, cpu s, peak KiB, write calls, bytes written)."""
    tls = (certs.server_cert, certs.server_key) if shape.tls else None
    extra = ["--bench-shape", shape.shape]
    # The statements after the rows, timed against the table without rows.
    with TestServer(bench_rows=0, tls=tls, time_limit=900, extra_args=extra) as server:
        after = min(run_dump(dump_command(program, server, shape))[2] for _ in range(3))
    with TestServer(bench_rows=shape.rows, tls=tls, time_limit=900, extra_args=extra) as server:
        reference = min(drain_seconds(server, shape, certs.ca_cert) for _ in range(5))
        command = dump_command(program, server, shape)
        runs = [run_dump(command) for _ in range(5)]
        calls, size = count_writes(command)
    seconds, peak = min(runs)[:2]
    rows = max(min(r[2] for r in runs) - after, 1e-6)
    cpu = min(r[3] for r in runs)
    return reference, seconds, rows, cpu, peak, calls, size


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", default=os.path.join(HERE, "..", "build-bench", "bin", "vexdbdump"))
    ap.add_argument("--rows", type=int, default=1000000)
    ap.add_argument("--small-rows", type=int, default=10000)
    ap.add_argument("--only", help="run only the shapes whose label contains this")
    options = ap.parse_args()

    with tempfile.TemporaryDirectory() as cert_dir:
        certs = make_certificates(cert_dir)
        print("%-36s %7s %7s %7s %7s %6s %10s %9s %7s %10s" % (
            "shape", "dump s", "cpu s", "rows s", "drain s", "ratio", "out MiB/s", "peak MiB",
            "writes", "avg write"))
        plain_peak = None
        for shape in shapes(options.rows):
            if options.only and options.only not in shape.label:
                continue
            reference, seconds, rows, cpu, peak, calls, size = measure(options.program, shape,
                                                                       certs)
            if shape.label == "default options":
                plain_peak = peak
            average = "%.0f KiB" % (size / calls / 1024) if calls else "-"
            print("%-36s %7.3f %7.3f %7.3f %7.3f %6.2f %10.1f %9.1f %7s %10s" % (
                shape.label, seconds, cpu, rows, reference, rows / reference,
                (size or 0) / MIB / rows, peak / 1024, calls if calls is not None else "-",
                average), flush=True)
            if shape.compress and plain_peak is not None:
                print("%-36s %+.1f MiB against the plain connection (within 4 MiB: %s)" % (
                    "  --compress peak memory", (peak - plain_peak) / 1024,
                    "yes" if peak - plain_peak <= 4096 else "NO"), flush=True)

        if not options.only:
            peaks = {}
            for rows in (options.small_rows, options.rows):
                small = Shape("peak", "realistic", rows)
                with TestServer(bench_rows=rows, time_limit=900,
                                extra_args=["--bench-shape", "realistic"]) as server:
                    peaks[rows] = run_dump(dump_command(options.program, server, small))[1]
            difference = peaks[options.rows] - peaks[options.small_rows]
            print("peak RSS --quick: %d KiB at %d rows, %d KiB at %d rows, difference %d KiB"
                  " (within 2 MiB: %s)" % (peaks[options.small_rows], options.small_rows,
                                           peaks[options.rows], options.rows, difference,
                                           "yes" if difference <= 2048 else "NO"))


if __name__ == "__main__":
    main()
